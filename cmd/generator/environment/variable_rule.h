#pragma once

// One rule of the environment's rules (environment_rules.h) and what it
// looks at: the row's type apart from the rows, so that the functions of
// rows kept in units of their own need not include the table's header.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/host.h"

namespace tarvane {

struct BuildersGo;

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
  // What the builder's Go says of itself (builders_go.h); null before it
  // has been asked, as for the question itself.
  const BuildersGo* go = nullptr;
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
  // For `refused`: the value in play, when it is not the environment's (the
  // one Go takes from its environment file); null: the environment's.
  std::string (*inPlay)(const BuildSurroundings& run, const std::string& name) = nullptr;

  bool appliesTo(Host host) const { return host == Host::windows ? windows : posix; }
};

}  // namespace tarvane
