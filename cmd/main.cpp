// Entry point and the action `generate`.

#include "cmd/main.h"

#include <iostream>

#include "cmd/generator/record/options.h"
#include "cmd/generator/record/template_set.h"
#include "cmd/generator/run/defaults.h"
#include "platform/cli/console.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "platform/user/user.h"

#ifndef TARVANE_MODULE_HOST
#error "TARVANE_MODULE_HOST names the host of default module paths"
#endif

namespace tarvane {

const char* const moduleHost = TARVANE_MODULE_HOST;

// Binds each service to its real function; the lambdas fit calls whose form differs from the
// field's, such as the member function Run.
Services Services::real() {
  Services services;
  services.buildTemplates = [](TemplateSet* templates) { return buildTemplateSet(embeddedTemplates(), templates); };
  services.currentDirectory = files::currentDirectory;
  services.accountName = user::accountName;
  services.run = [](const Generator& generator, const TemplateSet& templates) { return generator.Run(templates); };
  return services;
}

// The record is taken by value, so the defaults go into a copy and the one the options write to
// stays as the command line left it. A failed lookup returns before the run.
Error generate(Generator record, const Services& services, const TemplateSet& templates) {
  const DefaultSources sources{services.currentDirectory, services.accountName, moduleHost};
  if (Error error = fillDefaults(&record, sources); error.failed()) return error;
  return services.run(record, templates);
}

cli::Application application(const Services& services, const TemplateSet& templates, Generator* record) {
  cli::Application app;
  app.name = "tarvane";
  app.usage = "create an executable from a docker image";
  app.options = commandLineOptions(record);
  // The services are copied into the action, but the record is read through its pointer only when
  // the action runs, so it then holds the parsed options.
  app.action = [services, &templates, record]() { return generate(*record, services, templates); };
  return app;
}

int realMain(const std::vector<std::string>& words, std::ostream& out, std::ostream& err, const Services& services) {
  // The templates are part of the program: without them nothing can run.
  TemplateSet templates;
  // This comes before the command line is read, so a broken set ends even --help with status 2.
  if (Error error = services.buildTemplates(&templates); error.failed()) {
    err << "panic: " << error.text() << "\n\n"
        << "the template set carried inside this program could not be built; the program itself is broken\n";
    err.flush();
    return 2;
  }
  Generator record;
  return cli::run(application(services, templates, &record), words, out, err);
}

}  // namespace tarvane

#ifndef TARVANE_NO_MAIN
int main(int argc, char** argv) {
  // Must come before realMain, which writes to these streams.
  tarvane::cli::useBinaryStandardStreams();
  return tarvane::realMain(tarvane::process::commandLineArguments(argc, argv), std::cout, std::cerr,
                           tarvane::Services::real());
}
#endif
