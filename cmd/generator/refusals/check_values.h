#pragma once

// Every refusal of the run before anything is created, in one place: the
// values of the command line by the rules of the tools that take them, then
// the variables of the program's environment, then what the builder's Go
// says of itself. The first one found ends the run.

#include "platform/base/error.h"

namespace tarvane {

struct BuildersGo;
struct Generator;

// The values' own refusals: what make
// or the recipe's shell would read as syntax (recipe_rules.h), what the host
// would misread (host_rules.h), the image (image_reference.h), the module
// path, given or default (module_path.h), the targets (target_rules.h) and
// the launcher's docker run values (launcher_values.h). The error names the
// option and the value.
Error checkValueRules(const Generator& generator);

// checkValueRules, then the variables of the program's environment that the
// build would misread (environment_rules.h), then, once the builder's Go has
// said what it is (builders_go.h, into `go`), a target it no longer builds
// and what it takes from its environment file.
Error checkValues(const Generator& generator, BuildersGo* go);

}  // namespace tarvane
