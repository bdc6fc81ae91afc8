#include "cmd/generator/refusals/host_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "cmd/generator/record/generator.h"

namespace tarvane {
namespace {

Generator record(const std::string& name, const std::string& output, bool embed = false) {
  Generator g;
  g.Name = name;
  g.Output = output;
  g.Embed = embed;
  g.Module = "github.com/u/hello";
  g.Image = "alpine:3";
  return g;
}

TEST(HostCheck, WindowsRefusesWhatCmdReadsAndWhatFileNamesCannotHoldNamingTheOption) {
  struct Case {
    std::string name;
    std::string output;
    std::string want;
    bool embed = false;
  } cases[] = {
      {"x%OS%", "C:/work/dist",
       "--name \"x%OS%\" cannot be used: '%' would be read by cmd as the start of a variable reference in the "
       "build recipe"},
      {"a^b", "C:/work/dist",
       "--name \"a^b\" cannot be used: '^' would be read by cmd as an escape character in the "
       "build recipe"},
      {"hello", "C:/work/50%/dist",
       "--output \"C:/work/50%/dist\" cannot be used: '%' would be read by cmd as the start of a variable reference "
       "in the build recipe"},
      {"hello", "C:/a^b/dist",
       "--output \"C:/a^b/dist\" cannot be used: '^' would be read by cmd as an escape "
       "character in the build recipe"},
      {"a?b", "C:/work/fresh1", "--name \"a?b\" cannot be used: '?' cannot stand in a Windows file name"},
      {"a:b", "C:/work/dist", "--name \"a:b\" cannot be used: ':' cannot stand in a Windows file name"},
      {"a*b", "C:/work/dist", "--name \"a*b\" cannot be used: '*' cannot stand in a Windows file name"},
      {"a<b", "C:/work/dist", "--name \"a<b\" cannot be used: '<' cannot stand in a Windows file name"},
      {"a>b", "C:/work/dist", "--name \"a>b\" cannot be used: '>' cannot stand in a Windows file name"},
      {"a|b", "C:/work/dist", "--name \"a|b\" cannot be used: '|' cannot stand in a Windows file name"},
      {"a\"b", "C:/work/dist", "--name \"a\\\"b\" cannot be used: '\"' cannot stand in a Windows file name"},
      {"a\tb", "C:/work/dist",
       "--name \"a\\tb\" cannot be used: a control character cannot stand in a Windows file name"},
      {std::string("a\0b", 3), "C:/work/dist",
       "--name \"a\\x00b\" cannot be used: a control character cannot stand in a Windows file name"},
      {"a\x1f", "C:/work/dist",
       "--name \"a\\x1f\" cannot be used: a control character cannot stand in a Windows file name"},
      // With --embed the scratch directory, named after the name, holds the
      // image, and Go reads its path as a pattern.
      {"tool[1]", "C:/work/dist",
       "--name \"tool[1]\" cannot be used: Go would read the directory of the embedded image, which is named after "
       "--name, as a pattern, and on Windows it cannot take '[' or ']' in one literally",
       true},
      {"a]b", "C:/work/dist",
       "--name \"a]b\" cannot be used: Go would read the directory of the embedded image, which is named after "
       "--name, as a pattern, and on Windows it cannot take '[' or ']' in one literally",
       true},
      // The name is looked at first.
      {"a%b", "C:/c^d",
       "--name \"a%b\" cannot be used: '%' would be read by cmd as the start of a variable "
       "reference in the build recipe"},
  };
  for (const Case& c : cases) {
    Error error = checkHostValues(record(c.name, c.output, c.embed), Host::windows);
    EXPECT_EQ(error.text(), c.want) << c.name << " " << c.output;
    EXPECT_EQ(error.exitStatus(), std::nullopt);
    // A POSIX host keeps them: its shell and file names read these as text,
    // and Go's pattern escapes '[' and ']' there.
    EXPECT_TRUE(checkHostValues(record(c.name, c.output, c.embed), Host::posix).ok()) << c.name << " " << c.output;
  }
}

TEST(HostCheck, WindowsKeepsOrdinaryNamesAndPaths) {
  const Generator records[] = {
      record("hello", "C:/work/dist"),
      record("my tool-1.2_x", "C:/Users/Some One/My Launchers (x86)"),
      record("caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "D:/out"),
      record("a&b!c", "//server/share/dist"),  // others' concern: the recipe check and the file system
      record("\x7f", "C:/a?b"),
      record("tool[1]", "C:/work/[dist]"),     // nothing embedded: no pattern
      record("tool", "C:/work/[dist]", true),  // the output directory embeds nothing
  };
  for (const Generator& g : records) {
    Error error = checkHostValues(g, Host::windows);
    EXPECT_TRUE(error.ok()) << g.Name << " " << g.Output << ": " << error.text();
  }
}

TEST(HostCheck, ABackslashInTheNameOrOutputIsRefusedWhereTheShellReadsIt) {
  // On Windows a backslash in the name is a path separator, refused with the
  // scratch directory's pattern, and the output directory reaches the recipe
  // in forward-slash form.
  EXPECT_TRUE(checkHostValues(record("a\\\\b", "C:/work/dist"), Host::windows).ok());
  EXPECT_EQ(checkHostValues(record("a\\\\b", "/home/u/p/dist"), Host::posix).text(),
            "--name \"a\\\\\\\\b\" cannot be used: a backslash would be read as an escape by the shell of the build "
            "recipe");
  EXPECT_EQ(checkHostValues(record("hello", "/home/u/p/dist\\x"), Host::posix).text(),
            "--output \"/home/u/p/dist\\\\x\" cannot be used: a backslash would be read as an escape by the shell of "
            "the build recipe");
}

// This build is for a POSIX host: a "*" in the name still places the random
// number of the scratch directory, and the rest is text to its shell.
TEST(HostCheck, ThisPosixBuildRefusesNothingMore) {
  EXPECT_EQ(thisHost, Host::posix);
  EXPECT_TRUE(checkHostValues(record("x%OS%^*?:", "/tmp/a^b%")).ok());
}

}  // namespace
}  // namespace tarvane
