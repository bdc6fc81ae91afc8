#pragma once

// The front end: the application description, the action `generate` and the
// program's entry, with the services they call made replaceable for tests.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cmd/generator/record/generator.h"
#include "cmd/generator/record/template_set.h"
#include "platform/base/error.h"
#include "platform/cli/application.h"
#include "platform/cli/flag_set.h"

namespace tarvane {

// What the front end calls outside itself. The defaults are the real ones.
struct Services {
  std::function<Error(TemplateSet*)> buildTemplates;
  std::function<Error(std::string*)> currentDirectory;
  std::function<Error(std::string*)> accountName;
  std::function<Error(const Generator&, const TemplateSet&)> run;

  static Services real();
};

// The first element of every default module path.
extern const char* const moduleHost;

// The action: supplies the defaults of the record the command line filled
// (options.h) and runs it, rendering from `templates`.
Error generate(Generator record, const Services& services, const TemplateSet& templates);

// The application whose options write into `*record` and whose action runs
// it, rendering from `templates`; both must outlive the application.
cli::Application application(const Services& services, const TemplateSet& templates, Generator* record);

// Everything `main` does; returns the exit status.
int realMain(const std::vector<std::string>& words, std::ostream& out, std::ostream& err, const Services& services);

}  // namespace tarvane
