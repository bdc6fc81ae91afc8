#pragma once

// The variables that name a program or a directory of the build, and the
// functions of their rows among the environment's rules
// (environment_rules.cpp): DOCKER as the recipe runs it and what the
// recipe's shell would misread in it, the temporary directories that the
// build writes into and what Go would misread in them.

#include <optional>
#include <string>
#include <string_view>

#include "cmd/generator/environment/variable_rule.h"

namespace tarvane {

// DOCKER as the recipe runs it: a program path with a directory part made
// absolute from `workingDirectory`; a bare name (looked up on PATH), an
// absolute path or nothing as it is.
std::optional<std::string> dockerForRecipe(const std::optional<std::string>& docker,
                                           const std::string& workingDirectory);
// Whether dockerForRecipe takes `docker` from the working directory.
bool dockerIsRelativePath(const std::optional<std::string>& docker);

// The name of make's temporary directory in the scratch directory on
// Windows; Go leaves a directory beginning with "_" out of the module.
inline constexpr std::string_view kMakeTemporaryDirectory = "_temp";

// DOCKER for make: as the recipe runs it (dockerForRecipe).
std::optional<VariableChange> dockerChange(const BuildSurroundings& run, const std::string& name);
// With --embed, why the recipe's shell or cmd would not read DOCKER as one
// program path.
std::string dockerProblem(const BuildSurroundings& run, const std::string& name);
// GOTMPDIR, and on Windows TMP and TEMP, for make: in the scratch directory.
// Before it exists (the question to the builder's Go) they stay as they are.
std::optional<VariableChange> goTemporaryChange(const BuildSurroundings& run, const std::string& name);
std::optional<VariableChange> windowsTemporaryChange(const BuildSurroundings& run, const std::string& name);
// Why a temporary directory cannot be used: a line end, or with --embed
// what Go reads in the pattern of the embedded image's directory.
std::string lineEndProblem(const BuildSurroundings& run, const std::string& name);
std::string posixTemporaryProblem(const BuildSurroundings& run, const std::string& name);
std::string windowsTemporaryProblem(const BuildSurroundings& run, const std::string& name);

}  // namespace tarvane
