// The table of portable levels against what the build gets: the recipe's
// target-specific levels, rendered from the table, are exactly its rows of
// single targets, make's environment gives every other target its
// architecture's row, and real make hands each launcher's go build its own
// value.

#include "cmd/generator/targets/portable_levels.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "cmd/generator/environment/make_environment.h"
#include "cmd/generator/environment/recipe_names.h"
#include "cmd/generator/record/generator.h"
#include "cmd/generator/record/options.h"
#include "cmd/generator/record/template_set.h"
#include "testsupport/runner.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

// The target-specific assignments of the recipe as the run renders it.
std::vector<RecipeNames::TargetAssignment> renderedTargetAssignments() {
  for (const EmbeddedTemplate& file : embeddedTemplates()) {
    if (file.path != "templates/Makefile.tmpl") continue;
    tmpl::Template recipe;
    EXPECT_TRUE(tmpl::Template::parse("Makefile.tmpl", file.bytes, &recipe).ok());
    tmpl::StringWriter rendered;
    EXPECT_TRUE(recipe.execute(rendered, templateData(Generator{})).ok());
    return recipeNames(rendered.text).targetSpecific;
  }
  ADD_FAILURE() << "the program carries no templates/Makefile.tmpl";
  return {};
}

// The value each target of the recipe's target-specific assignments gets.
std::map<std::string, std::pair<std::string, std::string>> recipesOwnLevels() {
  std::map<std::string, std::pair<std::string, std::string>> levels;
  for (const RecipeNames::TargetAssignment& assignment : renderedTargetAssignments()) {
    EXPECT_TRUE(assignment.exported) << assignment.name << ": go build reads it from its environment";
    for (const std::string& target : assignment.targets) levels[target] = {assignment.name, assignment.value};
  }
  return levels;
}

TEST(PortableLevels, TheRecipeGivesEachTargetRowItsLevelAndNothingElse) {
  std::map<std::string, std::pair<std::string, std::string>> table;
  for (const PortableLevel& level : portableLevels()) {
    if (!level.target.starts_with("*/")) table[level.target] = {std::string(level.key), std::string(level.value)};
  }
  EXPECT_FALSE(table.empty());
  EXPECT_EQ(recipesOwnLevels(), table);
}

TEST(PortableLevels, MakesEnvironmentGivesEveryOtherTargetItsArchitecturesLevel) {
  const auto changes = makeEnvironment(
      {}, [](const std::string&) { return std::nullopt; }, "/tmp/s", "/w");
  std::set<std::string> keys;
  for (const PortableLevel& level : portableLevels()) {
    if (!level.target.starts_with("*/")) continue;
    keys.insert(std::string(level.key));
    const auto found = changes.find(std::string(level.key));
    // GOARM64 and GORISCV64 (Go 1.23) are not set yet: Go's default is the level.
    if (found == changes.end()) continue;
    EXPECT_EQ(found->second, std::optional<std::string>(level.value)) << level.target;
  }
  for (const char* key : {"GOAMD64", "GO386", "GOARM", "GOMIPS", "GOMIPS64", "GOPPC64"}) {
    EXPECT_TRUE(keys.contains(key)) << key;
  }
}

TEST(PortableLevels, ATargetsOwnRowOutweighsItsArchitecture) {
  struct Case {
    const char* os;
    const char* arch;
    std::optional<std::string> value;
  } cases[] = {
      {"linux", "arm", "5"},   {"windows", "arm", "7"},  {"freebsd", "arm", "7"},          {"netbsd", "arm", "7"},
      {"openbsd", "arm", "7"}, {"linux", "amd64", "v1"}, {"linux", "s390x", std::nullopt}, {"plan9", "arm", "5"},
  };
  for (const Case& c : cases) {
    const std::optional<PortableLevel> level = portableLevel(c.os, c.arch);
    EXPECT_EQ(level ? std::optional<std::string>(level->value) : std::nullopt, c.value) << c.os << "/" << c.arch;
  }
}

// make 4.3: the recipe's target-specific exported GOARM outweighs the
// environment's for its targets alone, and defines no rule of its own.
TEST(PortableLevels, RealMakeHandsEachTargetItsOwnLevel) {
  if (!onPath("make")) MISSING_REAL_PART("make");
  const TempDir directory("portable-levels");
  std::string makefile = "TARGETS = linux/arm windows/arm\n";
  for (const RecipeNames::TargetAssignment& assignment : renderedTargetAssignments()) {
    for (const std::string& target : assignment.targets) makefile += target + " ";
    makefile += ": export " + assignment.name + " = " + assignment.value + "\n";
  }
  makefile += ".PHONY: all\nall: $(TARGETS)\n$(TARGETS):\n\t@echo $@ $$GOARM\n";
  writeFile(directory / "Makefile", makefile);
  RunOptions options;
  options.directory = directory.path();
  options.environment["GOARM"] = "5";
  options.environment["MAKEFLAGS"] = std::nullopt;
  const RunResult all = runProgram({"make"}, options);
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, "linux/arm 5\nwindows/arm 7\n");
  const RunResult other = runProgram({"make", "freebsd/arm"}, options);
  EXPECT_EQ(other.status, 2);
  EXPECT_EQ(other.err, "make: *** No rule to make target 'freebsd/arm'.  Stop.\n");
}

}  // namespace
}  // namespace tarvane::testing
