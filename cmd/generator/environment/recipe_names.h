#pragma once

// The names of make variables that the build recipe (the Makefile template
// the program carries) gives a value to, read from the recipe itself, so
// that a variable added to the recipe is kept away from the environment and
// the command line the day it is added.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvane {

struct RecipeNames {
  // Every name the recipe assigns: NAME = ..., NAME := ..., NAME ::= ...,
  // NAME += ..., NAME != ..., NAME ?= ..., define NAME, each also after
  // `override` or `export`, in either branch of a conditional.
  std::set<std::string, std::less<>> assigned;
  // Those assigned only with ?=: the recipe takes them from the environment
  // when it holds them (DOCKER).
  std::set<std::string, std::less<>> fromEnvironment;
  // Target-specific assignments, "TARGET...: [export] NAME = VALUE": make
  // gives the value to those targets alone, over the environment's, and
  // defines no rule. Not among `assigned`: every other target takes the
  // name from the environment.
  struct TargetAssignment {
    std::vector<std::string> targets;
    std::string name;
    std::string value;
    bool exported = false;  // handed to the recipe's commands in their environment
    bool operator==(const TargetAssignment&) const = default;
  };
  std::vector<TargetAssignment> targetSpecific;
};

// The names that `makefile` assigns; its recipe lines (beginning with a tab)
// and template actions are not read as assignments.
RecipeNames recipeNames(std::string_view makefile);

// The names of the Makefile template the program carries.
const RecipeNames& carriedRecipeNames();

}  // namespace tarvane
