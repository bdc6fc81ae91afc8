// Entry point and the action `generate`.

#include "main.h"

#include <iostream>
#include <utility>

#include "cmd/generator/options.h"
#include "cmd/generator/template_set.h"
#include "cmd/generator/value_rules.h"
#include "platform/cli/console.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "platform/text/go_quote.h"
#include "platform/user/user.h"

#ifndef TARVANE_MODULE_HOST
#error "TARVANE_MODULE_HOST names the host of default module paths"
#endif

namespace tarvane {

// The first element of a default module path; the check above stops the build when the macro is
// not defined.
const char* const moduleHost = TARVANE_MODULE_HOST;

namespace {

constexpr const char* defaultOutputName = "dist";
// Used as a whole when no target is given; given targets replace this list and are not added to
// it.
const char* const defaultTargets[] = {"darwin/amd64", "darwin/arm64", "linux/amd64", "windows/amd64"};

// "CORP\builder" becomes "CORP-builder": one path element of a module path.
std::string modulePathElement(std::string account) {
  for (char& c : account) {
    // Both separators are replaced on every host, so "a/b\c" gives "a-b-c". Other characters stay,
    // and generate checks the finished path.
    if (c == '\\' || c == '/') {
      c = '-';
    }
  }
  return account;
}

// Output in forward-slash form and absolute. The recipe runs in the scratch
// directory, so a relative Output would put the launchers there, to be
// removed with it; it is resolved against the working directory instead.
Error resolveOutput(std::string* output, const Services& services) {
  // An absolute path returns before the working directory is looked up, so it works even where
  // that lookup fails. An empty Output falls through to the default name.
  if (!output->empty() && files::isAbsolute(files::fromSlash(*output))) {
    *output = files::toSlash(*output);
    return Error();
  }
  std::string directory;
  Error lookup = services.currentDirectory(&directory);
  if (lookup.failed()) {
    return Error::failure(
        "cannot find the current working directory for the output directory (give --output as an absolute path): " +
        lookup.text());
  }
  // In /work, an empty Output becomes /work/dist.
  const std::string relative = output->empty() ? std::string(defaultOutputName) : files::fromSlash(*output);
  *output = files::toSlash(files::absolutePath(directory, relative));
  return Error();
}

}  // namespace

Services Services::real() {
  Services services;
  services.buildTemplates = [](TemplateSet* templates) { return buildTemplateSet(embeddedTemplates(), templates); };
  services.currentDirectory = files::currentDirectory;
  services.accountName = user::accountName;
  services.run = [](const Generator& generator, const TemplateSet& templates) { return generator.Run(templates); };
  return services;
}

// Fills in the values left empty, in the order Output, Module, Targets, and hands the completed
// record to services.run. The first failure returns before that call.
Error generate(const cli::FlagSet& c, const Services& services, const TemplateSet& templates) {
  Generator generator = recordFrom(c);

  if (Error error = resolveOutput(&generator.Output, services); error.failed()) {
    return error;
  }
  // The account name is looked up only for a missing module path, so --module also works where
  // that lookup fails.
  if (generator.Module.empty()) {
    std::string account;
    Error lookup = services.accountName(&account);
    if (lookup.failed()) {
      return Error::failure(
          "cannot find the current user's account name for the default module path (give --module): " + lookup.text());
    }
    // Account CORP\builder and Name app give the host followed by /CORP-builder/app.
    generator.Module = std::string(moduleHost) + "/" + modulePathElement(std::move(account)) + "/" + generator.Name;
    if (std::string problem = modulePathProblem(generator.Module); !problem.empty()) {
      // The name the default is made from may be the value at fault: that
      // refusal, naming --name, comes first.
      Generator withModule = generator;
      // With a well-formed path in the copy, a refusal from checkValues is about another value. If
      // there is none, the message below names both sources of the path.
      withModule.Module = "example.com/module";
      if (Error error = checkValues(withModule); error.failed()) return error;
      return Error::failure("the default module path " + text::quote(generator.Module) +
                            ", made from the account name and --name, is not a Go module path: " + problem +
                            "; give one with --module");
    }
  }
  // True for an absent list and for a present one without elements; both become the four defaults.
  if (generator.Targets.empty()) {
    generator.Targets = TextList::of({std::begin(defaultTargets), std::end(defaultTargets)});
  }
  return services.run(generator, templates);
}

// The returned application holds a copy of services but only a reference to templates, so
// templates must outlive it.
cli::Application application(const Services& services, const TemplateSet& templates) {
  cli::Application app;
  app.name = "tarvane";
  app.usage = "create an executable from a docker image";
  app.options = commandLineOptions();
  app.action = [services, &templates](const cli::FlagSet& c) { return generate(c, services, templates); };
  return app;
}

int realMain(const std::vector<std::string>& words, std::ostream& out, std::ostream& err, const Services& services) {
  // The templates are part of the program: without them nothing can run.
  TemplateSet templates;
  // The templates are built before the command line is read, so a failure here ends with status 2
  // even for --help.
  if (Error error = services.buildTemplates(&templates); error.failed()) {
    err << "panic: " << error.text() << "\n\n"
        << "the template set carried inside this program could not be built; the program itself is broken\n";
    err.flush();
    return 2;
  }
  return cli::run(application(services, templates), words, out, err);
}

}  // namespace tarvane

#ifndef TARVANE_NO_MAIN
// Left out when TARVANE_NO_MAIN is defined, so that another main can call realMain with its own
// services.
int main(int argc, char** argv) {
  tarvane::cli::useBinaryStandardStreams();
  return tarvane::realMain(tarvane::process::commandLineArguments(argc, argv), std::cout, std::cerr,
                           tarvane::Services::real());
}
#endif
