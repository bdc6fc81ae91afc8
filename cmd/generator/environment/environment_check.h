#pragma once

// The variables of tarvane's own environment that the build would misread
// and that cannot be kept away from it: the refused rows of the
// environment's rules (environment_rules.h), checked before anything is
// created.

#include <string>

#include "cmd/generator/environment/environment_rules.h"
#include "platform/base/error.h"

namespace tarvane {

struct Generator;

// Refuses the first variable whose value a refused row of `host` cannot
// take in a run of `generator` from `workingDirectory`, naming the variable,
// its value and what is wrong with it: `NAME "VALUE" cannot be used: …`.
Error checkBuildEnvironment(const Generator& generator, const EnvironmentLookup& lookup,
                            const std::string& workingDirectory, Host host = thisHost);

}  // namespace tarvane
