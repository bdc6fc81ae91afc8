#pragma once

// Every rule that tarvane applies to the variables of its environment before
// make, the recipe's shell (or cmd), Go, gzip and Docker see them, one row
// each: which variables, on which hosts, what happens to them and why.
// makeEnvironment (make_environment.h) and checkBuildEnvironment
// (below) work from these rows, and the documents' lists of
// variables are made from them (documents.h). A variable that no row names
// passes unchanged.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/generator/environment/variable_rule.h"
#include "platform/base/error.h"
#include "platform/base/host.h"

namespace tarvane {

// Every rule, the passing ones first, then in the order of the road of a
// run: make, the recipe, the image's save (Docker, gzip and the temporary
// directories), Go.
std::span<const VariableRule> environmentRules();

// One variable that a row is about, and for a row that sets it to the same
// value in every run, that value.
struct RuledVariable {
  std::string name;
  std::string value;
};

// The variables of `rule` that are in play in `run`: its own, or the
// program's that it matches.
std::vector<RuledVariable> variablesInPlay(const VariableRule& rule, const BuildSurroundings& run);

// The action's name as the documents give it: "passed", "removed", ...
std::string_view actionName(VariableAction action);

// Refuses the first variable whose value a refused row of `host` cannot
// take in a run of `generator` from `workingDirectory`, naming the variable,
// its value in play and what is wrong with it: `NAME "VALUE" cannot be
// used: …`. The rows that read what the builder's Go says (`go`; null
// before it is asked) refuse nothing without it.
Error checkBuildEnvironment(const struct Generator& generator, const EnvironmentLookup& lookup,
                            const std::string& workingDirectory, const BuildersGo* go = nullptr, Host host = thisHost);

}  // namespace tarvane
