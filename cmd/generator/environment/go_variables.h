#pragma once

// The functions of the rows of Go's own variables among the environment's
// rules (environment_rules.cpp), which read what the builder's Go says
// (builders_go.h): GOFLAGS built anew from the flags that may pass
// (go_flags.h) and refused for one that may not, GOEXPERIMENT refused.
// Before Go has been asked (BuildSurroundings::go null: the question itself)
// they change and refuse nothing.

#include <optional>
#include <string>

#include "cmd/generator/environment/variable_rule.h"

namespace tarvane {

// The GOFLAGS the builder's Go uses: the environment's, unless it is unset
// or empty, then Go's own answer.
std::string goflagsInPlay(const BuildSurroundings& run, const std::string& name);
// GOFLAGS for make: goflagsForBuild of the value in play.
std::optional<VariableChange> goflagsChange(const BuildSurroundings& run, const std::string& name);
// The first flag of the value in play that cannot pass, where it came from
// and why: `-cover (from the environment): a launcher built to ...`.
std::string goflagsProblem(const BuildSurroundings& run, const std::string& name);
// The flags that pass, for the documents.
std::string goflagsDetails();

// GOEXPERIMENT as the builder's Go uses it, and why it is refused when it
// holds any experiment, with where it came from.
std::string goExperimentInPlay(const BuildSurroundings& run, const std::string& name);
std::string goExperimentProblem(const BuildSurroundings& run, const std::string& name);

}  // namespace tarvane
