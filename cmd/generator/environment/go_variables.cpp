// The rows' functions for GOFLAGS and GOEXPERIMENT (go_variables.h).

#include "cmd/generator/environment/go_variables.h"

#include "cmd/generator/environment/builders_go.h"
#include "cmd/generator/environment/go_flags.h"

namespace tarvane {

namespace {

// The value of `name` that the builder's Go uses, with `answered` its own
// answer for it.
std::string valueInPlay(const BuildSurroundings& run, const std::string& name, const std::string& answered) {
  // Unset and empty both become "" here, so either one gives way to Go's own answer.
  const std::string environment = run.lookup(name).value_or("");
  // `answered` counts only once Go was really asked; otherwise the environment's text is the
  // result, even when it is empty.
  if (!environment.empty() || run.go == nullptr || !run.go->asked) return environment;
  return answered;
}

}  // namespace

std::string goflagsInPlay(const BuildSurroundings& run, const std::string& name) {
  // `go` may be null, so its field is read only behind this test; the "" is then never used, as
  // valueInPlay returns first.
  return valueInPlay(run, name, run.go != nullptr ? run.go->goflags : "");
}

std::optional<VariableChange> goflagsChange(const BuildSurroundings& run, const std::string& name) {
  if (run.go == nullptr) return std::nullopt;
  // Only the passing words matter here; goflagsProblem reads the same value again to report a word
  // that cannot pass.
  const std::string value = goflagsForBuild(goflagsInPlay(run, name), goMinorVersion(run.go->version)).value;
  // Compared with the environment itself, not the value in play: with GOFLAGS unset and Go
  // answering "-mod=mod -x", the texts agree, yet the change is still made.
  if (run.lookup(name) == value) return std::nullopt;
  return VariableChange(value);
}

std::string goflagsProblem(const BuildSurroundings& run, const std::string& name) {
  if (run.go == nullptr) return {};
  const GoflagsForBuild build = goflagsForBuild(goflagsInPlay(run, name), goMinorVersion(run.go->version));
  if (build.problem.empty()) return {};
  return build.refused + ", from " + goSettingSource(*run.go, name, run.lookup(name)) + ": " + build.problem;
}

std::string goflagsDetails() { return "The flags that pass: " + passingGoFlags() + "."; }

std::string goExperimentInPlay(const BuildSurroundings& run, const std::string& name) {
  return valueInPlay(run, name, run.go != nullptr ? run.go->experiment : "");
}

std::string goExperimentProblem(const BuildSurroundings& run, const std::string& name) {
  if (goExperimentInPlay(run, name).empty()) return {};
  // Without `go`, a non-empty value can only have come from the environment.
  const std::string source = run.go != nullptr ? goSettingSource(*run.go, name, run.lookup(name)) : "the environment";
  return "from " + source + ": an experiment changes Go's compiler or runtime from what a launcher is tested with";
}

}  // namespace tarvane
