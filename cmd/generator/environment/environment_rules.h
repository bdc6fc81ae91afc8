#pragma once

// Every rule that tarvane applies to the variables of its environment before
// make, the recipe's shell (or cmd), Go, gzip and Docker see them, one row
// each: which variables, on which hosts, what happens to them and why.
// makeEnvironment (make_environment.h) and checkBuildEnvironment
// (below) work from these rows, and the documents' lists of
// variables are made from them (documents.h). A variable that no row names
// passes unchanged.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/host.h"

namespace tarvane {

// Looks up an environment variable; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

// What one run's rules look at.
struct BuildSurroundings {
  EnvironmentLookup lookup;
  std::vector<std::string> names;  // of the program's environment
  std::string scratch;             // the scratch directory; empty before it exists
  std::string workingDirectory;
  Host host = thisHost;
  bool embed = false;
};

enum class VariableAction {
  passed,     // reaches every tool as it is
  removed,    // reaches none
  rewritten,  // reaches them changed
  set,        // set for the build, whatever the program's environment holds
  refused,    // its value ends the run before anything is created
};

// Which names a row is about.
enum class VariableMatch {
  names,      // the blank-separated names of `variables`; for `set`, NAME=VALUE
              // when the value is the same in every run
  beginning,  // every name that begins with one of `variables`
  recipes,    // every name the build recipe assigns, but those it takes with ?= (recipe_names.h)
  levels,     // the architectures' portable levels (portable_levels.h), each set to its value
};

// A change of one variable: a value sets it, nothing removes it.
using VariableChange = std::optional<std::string>;

struct VariableRule {
  std::string_view variables;
  VariableMatch match;
  VariableAction action;
  bool posix;    // applies on POSIX hosts
  bool windows;  // applies on Windows
  // What the action's name leaves out: a condition ("with `--embed`") or a
  // value that depends on the run ("to the scratch directory").
  std::string_view qualifier;
  // Why, for the documents; `code` in back quotes.
  std::string_view why;
  // The change for the variable `name` in this run, when it depends on the
  // run (nothing: no change); a row without it changes by its action alone.
  std::optional<VariableChange> (*change)(const BuildSurroundings& run, const std::string& name) = nullptr;
  // For `refused`: why the variable's value cannot be used in this run;
  // empty when it can.
  std::string (*problem)(const BuildSurroundings& run, const std::string& name) = nullptr;
  // More for the documents, made from another table: the make options that
  // pass, the recipe's names.
  std::string (*details)() = nullptr;

  bool appliesTo(Host host) const { return host == Host::windows ? windows : posix; }
};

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

// DOCKER as the recipe runs it: a program path with a directory part made
// absolute from `workingDirectory`; a bare name (looked up on PATH), an
// absolute path or nothing as it is.
std::optional<std::string> dockerForRecipe(const std::optional<std::string>& docker,
                                           const std::string& workingDirectory);
// Whether dockerForRecipe takes `docker` from the working directory.
bool dockerIsRelativePath(const std::optional<std::string>& docker);

// Refuses the first variable whose value a refused row of `host` cannot
// take in a run of `generator` from `workingDirectory`, naming the variable,
// its value and what is wrong with it: `NAME "VALUE" cannot be used: …`.
Error checkBuildEnvironment(const struct Generator& generator, const EnvironmentLookup& lookup,
                            const std::string& workingDirectory, Host host = thisHost);

// The name of make's temporary directory in the scratch directory on
// Windows; Go leaves a directory beginning with "_" out of the module.
inline constexpr std::string_view kMakeTemporaryDirectory = "_temp";

}  // namespace tarvane
