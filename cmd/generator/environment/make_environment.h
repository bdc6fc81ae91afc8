#pragma once

// What make, the recipe's shell (or cmd), Go, gzip and Docker get of the
// program's environment: the changes that the environment's rules
// (environment_rules.h, one row per variable) make for one run.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cmd/generator/environment/environment_rules.h"

namespace tarvane {

// The changes to the program's environment for make run in `scratch` (a
// value sets the variable, none removes it); `names` are those of the
// program's environment, `go` what the builder's Go said. Without `go` and
// `scratch`, the environment in which that Go is asked: GOFLAGS and the
// temporary directories as they are.
std::map<std::string, std::optional<std::string>> makeEnvironment(const std::vector<std::string>& names,
                                                                  const EnvironmentLookup& lookup,
                                                                  const std::string& scratch,
                                                                  const std::string& workingDirectory,
                                                                  const BuildersGo* go = nullptr, Host host = thisHost);

}  // namespace tarvane
