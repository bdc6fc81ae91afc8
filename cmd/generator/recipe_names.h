#pragma once

// The names of make variables that the build recipe (the Makefile template
// the program carries) gives a value to, read from the recipe itself, so
// that a variable added to the recipe is kept away from the environment and
// the command line the day it is added.

#include <set>
#include <string>
#include <string_view>

namespace tarvane {

struct RecipeNames {
  // Every name the recipe assigns: NAME = ..., NAME := ..., NAME ::= ...,
  // NAME += ..., NAME != ..., NAME ?= ..., define NAME, each also after
  // `override` or `export`, in either branch of a conditional.
  std::set<std::string, std::less<>> assigned;
  // Those assigned only with ?=: the recipe takes them from the environment
  // when it holds them (DOCKER).
  std::set<std::string, std::less<>> fromEnvironment;
};

// The names that `makefile` assigns; its recipe lines (beginning with a tab)
// and template actions are not read as assignments.
RecipeNames recipeNames(std::string_view makefile);

// The names of the Makefile template the program carries.
const RecipeNames& carriedRecipeNames();

}  // namespace tarvane
