/*
 * Runs checkRecipeValues on records that are valid but for the fields under test, so that a pass
 * or a refusal can be put down to them. The tables name a field by a string, and the loops copy
 * the row's value into a new validRecord. One test expects passes, one expects exact refusal
 * texts, and the last fills fields that the check must leave alone.
 */
#include "cmd/generator/refusals/recipe_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "cmd/generator/record/generator.h"

namespace tarvane {
namespace {

// Every value here must pass checkRecipeValues, or the refusal rows would report this record's
// fault instead of their own. It is built anew for each row, so no change carries over to the
// next.
Generator validRecord() {
  Generator g;
  g.Name = "hello";
  g.Output = "/home/u/p/dist";
  g.Module = "github.com/u/hello";
  g.Image = "alpine:3";
  g.Targets = TextList::of({"darwin/amd64", "darwin/arm64", "linux/amd64", "windows/amd64"});
  return g;
}

// Colons, '@', parentheses, apostrophes, inner blanks and bytes outside ASCII are all plain text
// to the recipe check. "linux" and "linux/arm/extra" pass as well, because the OS/ARCH grammar is
// not tested here but by isTarget.
TEST(RecipeCheck, OrdinaryValuesPassUnchanged) {
  struct Case {
    // Must be one of the five names compared in the loop. With another, the record would stay
    // valid and the row would pass without testing its value.
    const char* field;
    std::string value;
  } cases[] = {
      {"Image", "registry:5000/ns/name:tag@sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
      {"Image", "docker.io/library/alpine:3.18"},
      {"Target", "linux/arm/extra"},
      {"Target", "linux"},
      {"Output", "C:/Users/Some One/My Launchers (x86)"},
      {"Output", "C:\\work\\dist"},
      {"Output", "/home/o'brien/dist"},
      {"Name", "my tool"},
      {"Name", "caf\xc3\xa9"},
      {"Module", "example.com/CORP-builder/hello"},
      {"Output", "a\\b"},  // a backslash inside is no continuation
  };
  for (const Case& c : cases) {
    Generator g = validRecord();
    std::string field = c.field;
    if (field == "Image") g.Image = c.value;
    // The row's value becomes the only target.
    if (field == "Target") g.Targets = TextList::of({c.value});
    if (field == "Output") g.Output = c.value;
    if (field == "Name") g.Name = c.value;
    if (field == "Module") g.Module = c.value;
    Error error = checkRecipeValues(g);
    EXPECT_TRUE(error.ok()) << c.field << " " << c.value << ": " << error.text();
  }
}

// Where a value breaks the rules at several places, the first hazard is the one named: "m$(shell
// id)" is refused for the '$', and "a`id`" for its first back quote.
TEST(RecipeCheck, SyntaxIsRefusedNamingTheOption) {
  struct Case {
    const char* field;
    std::string value;
    // The message quotes the value with escapes, so a real line end in the value shows up as a
    // backslash and an 'n' in the expected text.
    std::string want;
  } cases[] = {
      {"Image", "a;b",
       "--image \"a;b\" cannot be used: ';' would be read as a shell command separator in the build recipe"},
      {"Name", "x\ny", "--name \"x\\ny\" cannot be used: a line end would start a new line of the build recipe"},
      {"Name", "x\r", "--name \"x\\r\" cannot be used: a line end would start a new line of the build recipe"},
      {"Output", "/tmp/C#",
       "--output \"/tmp/C#\" cannot be used: '#' would be read by make as the start of a comment in the build recipe"},
      {"Module", "m$(shell id)",
       "--module \"m$(shell id)\" cannot be used: '$' would be read by make as a variable reference in the build "
       "recipe"},
      {"Output", "/tmp/\"x",
       "--output \"/tmp/\\\"x\" cannot be used: '\"' would be read as a quotation mark in the build recipe"},
      {"Image", "a`id`",
       "--image \"a`id`\" cannot be used: '`' would be read as a command substitution in the build recipe"},
      {"Image", "a|b", "--image \"a|b\" cannot be used: '|' would be read as a pipe in the build recipe"},
      {"Image", "a&b", "--image \"a&b\" cannot be used: '&' would be read as a command separator in the build recipe"},
      {"Image", "a<b", "--image \"a<b\" cannot be used: '<' would be read as an input redirection in the build recipe"},
      {"Image", "a>b",
       "--image \"a>b\" cannot be used: '>' would be read as an output redirection in the build recipe"},
      {"Output", "C:\\dist\\",
       "--output \"C:\\\\dist\\\\\" cannot be used: a trailing backslash would be read by make as a line continuation "
       "in the build recipe"},
      {"Target", "linux/amd64;rm",
       "--target \"linux/amd64;rm\" cannot be used: ';' would be read as a shell command separator in the build "
       "recipe"},
      // make drops the blanks that begin a value: " x" built "x-linux-amd64".
      {"Name", "", "--name \"\" cannot be used: the launchers would be named \"-OS-ARCH\""},
      {"Name", " x",
       "--name \" x\" cannot be used: make drops the blanks at the start of a value, so the launchers would be named "
       "otherwise"},
      {"Name", "\tx",
       "--name \"\\tx\" cannot be used: make drops the blanks at the start of a value, so the launchers would be "
       "named otherwise"},
      // Go takes these, and the recipe's shell would expand the tilde.
      {"Module", "~/x",
       "--module \"~/x\" cannot be used: the shell of the build recipe would read a leading '~' as a home directory"},
      {"Module", "~root/tool",
       "--module \"~root/tool\" cannot be used: the shell of the build recipe would read a leading '~' as a home "
       "directory"},
  };
  for (const Case& c : cases) {
    Generator g = validRecord();
    std::string field = c.field;
    if (field == "Image") g.Image = c.value;
    // The bad target stands second, behind a good one. This shows that the check goes on past the
    // first target and quotes only the one at fault.
    if (field == "Target") g.Targets = TextList::of({"linux/amd64", c.value});
    if (field == "Output") g.Output = c.value;
    if (field == "Name") g.Name = c.value;
    if (field == "Module") g.Module = c.value;
    Error error = checkRecipeValues(g);
    EXPECT_TRUE(error.failed()) << c.field << " " << c.value;
    // Compares the option's name, the quoted value and the reason in one go, so a value refused by
    // the wrong rule fails here.
    EXPECT_EQ(error.text(), c.want) << c.field;
    EXPECT_FALSE(error.exitStatus().has_value());
  }
}

TEST(RecipeCheck, ValuesThatOnlyReachTheLauncherSourceAreNotChecked) {
  // Workdir, Env and Volumes are written as quoted literals into main.go,
  // never into the recipe.
  Generator g = validRecord();
  // These three values hold ';', '$', '|' and '#', each of which would be refused in a checked
  // field. The test fails if one of these fields is added to the check.
  g.Workdir = "/src;$x";
  g.Env = TextList::of({"A=$HOME", "B=a;b|c"});
  g.Volumes = TextList::of({"/data:/data#1"});
  EXPECT_TRUE(checkRecipeValues(g).ok());
}

}  // namespace
}  // namespace tarvane
