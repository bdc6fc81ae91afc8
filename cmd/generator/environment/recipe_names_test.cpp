// The names the build recipe assigns, read from the recipe: every form of
// assignment make takes, and the Makefile template the program carries.

#include "cmd/generator/environment/recipe_names.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "cmd/generator/record/template_set.h"

namespace tarvane {
namespace {

using Names = std::set<std::string, std::less<>>;

// The cases also cover the scan's state. Q is found behind a tab because no rule precedes it,
// while R, behind a tab after "target:", is recipe text. P has both = and ?=, so it is missing
// from the second set, and the first case ends its lines with "\r\n".
TEST(RecipeNames, EveryFormOfAssignmentAndNothingElse) {
  struct Case {
    std::string makefile;
    Names assigned;
    Names fromEnvironment;
  } cases[] = {
      {"A = 1\r\nB := 2\r\nC ::= 3\r\nD += 4\r\nE != echo 5\r\nF ?= 6\r\n", {"A", "B", "C", "D", "E", "F"}, {"F"}},
      {"G=1\nH:=2\nI?=3\n", {"G", "H", "I"}, {"I"}},
      {"define J\nbody = not a name\nendef\ndefine K :=\nx\nendef\n", {"J", "K"}, {}},
      {"override L = 1\nexport M := 2\noverride export N ?= 3\n", {"L", "M", "N"}, {"N"}},
      {"ifeq ($(OS),Windows_NT)\n    P = 1\nelse\n\tQ = 2\n    P ?= 3\nendif\n", {"P", "Q"}, {}},
      {"target: prerequisite\n\tR = 1; echo $(R)\n$(T): S=1\n", {}, {}},
      {"{{- if .Embed}}\nU = {{.Name}}\n{{- end}}\n# V = 1\n", {"U"}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    const RecipeNames names = recipeNames(c.makefile);
    EXPECT_EQ(names.assigned, c.assigned) << c.makefile;
    EXPECT_EQ(names.fromEnvironment, c.fromEnvironment) << c.makefile;
  }
}

// Target-specific values are the named targets' own: not among the names
// kept away from every target.
TEST(RecipeNames, TargetSpecificAssignmentsAreReadApart) {
  using Assignment = RecipeNames::TargetAssignment;
  // The second case shows that `override` leaves no trace in the result, that += is not recorded,
  // and that the blank at the end of "x y " is cut. The third holds only rules, so nothing is
  // expected.
  struct Case {
    std::string makefile;
    std::vector<Assignment> targetSpecific;
  } cases[] = {
      {"windows/arm freebsd/arm: export GOARM = 7\r\n", {{{"windows/arm", "freebsd/arm"}, "GOARM", "7", true}}},
      {"a: B := 2\nc:override export D+=x y \n", {{{"a"}, "B", "2", false}, {{"c"}, "D", "x y", true}}},
      {"a: b\n$(T): S=1\n.PHONY: all\nall: $(TARGETS)\n", {}},
  };
  for (const Case& c : cases) {
    const RecipeNames names = recipeNames(c.makefile);
    EXPECT_EQ(names.targetSpecific, c.targetSpecific) << c.makefile;
    EXPECT_EQ(names.assigned, Names{}) << c.makefile;
  }
}

// Compares the scan with a regular expression that looks at one line at a time. The two agree only
// while the template keeps to forms both read alike: the expression would also match an assignment
// inside a define body, and it misses a define without an operator and an assignment indented with
// a tab.
TEST(RecipeNames, TheCarriedRecipesAssignmentsAllAreFound) {
  std::string makefile;
  for (const EmbeddedTemplate& file : embeddedTemplates()) {
    if (file.path == "templates/Makefile.tmpl") makefile = std::string(file.bytes);
  }
  // Stops here with a plain failure; carriedRecipeNames would throw if the template were absent.
  ASSERT_FALSE(makefile.empty());
  // An independent reading: a line that is no recipe line and begins with a
  // name and an assignment operator.
  const std::regex assignment(R"(^ *(?:override +|export +)*(?:define +)?([A-Za-z_][A-Za-z0-9_]*) *(?:[:+?!]|::)?=)");
  Names expected;
  std::size_t start = 0;
  while (start < makefile.size()) {
    const std::size_t end = makefile.find('\n', start);
    const std::string line = makefile.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::smatch match;
    if (std::regex_search(line, match, assignment)) expected.insert(match[1]);
    start = end == std::string::npos ? makefile.size() : end + 1;
  }
  const RecipeNames& names = carriedRecipeNames();
  EXPECT_EQ(names.assigned, expected);
  // Names spelled out by hand, so that a name both readings overlook is still noticed.
  for (const char* name : {"NAME", "OUTPUT", "MODULE", "IMAGE", "SAVED_IMAGE", "SOURCES", "TARGETS", "DOCKER", "os",
                           "arch", "BUILD_CMD", "GO_PLAN"}) {
    EXPECT_TRUE(names.assigned.contains(name)) << name;
  }
  // An exact match: a second variable assigned only with ?=, or a plain assignment to DOCKER,
  // fails here.
  EXPECT_EQ(names.fromEnvironment, Names{"DOCKER"});
}

}  // namespace
}  // namespace tarvane
