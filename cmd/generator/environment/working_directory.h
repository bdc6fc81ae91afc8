#pragma once

// The working directory of a run, which only its relative paths are taken
// from: --output (options.cpp), TMPDIR and a DOCKER with a directory part.

#include <string>

#include "cmd/generator/environment/environment_rules.h"
#include "platform/base/error.h"

namespace tarvane {

// workingDirectoryOfRun gives the working directory for the relative paths
// of the build's environment, TMPDIR and DOCKER. A directory removed under
// the program (by another shell) is needed by neither while each is unset,
// a bare program name or absolute: `here` is then left empty. Otherwise the
// error names the variable: "cannot find the current working directory for
// TMPDIR "tmp" (give it as an absolute path): getwd: No such file or
// directory".
Error workingDirectoryOfRun(const EnvironmentLookup& lookup, std::string* here);

}  // namespace tarvane
