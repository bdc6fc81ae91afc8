#include "platform/cli/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cli/application.h"

namespace tarvane::cli {
namespace {

TEST(AlignColumns, PadsEachRunToItsWidestCellPlusTwo) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {"plain\n", "plain\n"},
      {"a\tx\nlonger\ty\n", "a       x\nlonger  y\n"},
      // A line without a tab ends the run.
      {"a\tx\n\nlonger\ty\n", "a  x\n\nlonger  y\n"},
      // Code points, not bytes: "\xc3\xa9\xc3\xa9" is two characters wide.
      {"\xc3\xa9\xc3\xa9\tx\nabc\ty\n", "\xc3\xa9\xc3\xa9   x\nabc  y\n"},
      {"   --a\tone\n   --bb\ttwo", "   --a   one\n   --bb  two"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(alignColumns(c.in), c.want) << c.in;
  }
}

TEST(InvocationName, DropsTheDirectoryPart) {
  struct Case {
    std::string word;
    std::string posix;    // by '/' alone
    std::string windows;  // by '\', '/' and a drive prefix
  };
  const Case cases[] = {
      {"tarvane", "tarvane", "tarvane"},
      {"./tarvane", "tarvane", "tarvane"},
      {"/usr/local/bin/tarvane", "tarvane", "tarvane"},
      {"C:\\tools\\tarvane.exe", "C:\\tools\\tarvane.exe", "tarvane.exe"},
      {"C:/tools\\bin/tarvane.exe", "tarvane.exe", "tarvane.exe"},
      {"C:tarvane.exe", "C:tarvane.exe", "tarvane.exe"},
      {"\\\\server\\share\\tarvane.exe", "\\\\server\\share\\tarvane.exe", "tarvane.exe"},
      {"dir\\tar:vane", "dir\\tar:vane", "tar:vane"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(invocationName(c.word, "/", false), c.posix) << c.word;
    EXPECT_EQ(invocationName(c.word, "\\/", true), c.windows) << c.word;
  }
  EXPECT_EQ(hostInvocationName("/opt/x/tarvane"), "tarvane");
}

// A table of the test's own, with one option of each shape the screen
// shows: required text, a boolean with its default, a short name, a list.
// The program's own screen is checked end to end (tests/testdata/).
// A screen needs the options' kinds only: their bindings point nowhere.
constexpr std::string* aText = nullptr;
constexpr bool* aSwitch = nullptr;
constexpr TextList* aList = nullptr;

std::vector<Option> sampleOptions() {
  return {
      {"name", "", true, "name of the thing", aText},
      {"quiet", "", false, "say less", aSwitch},
      {"dir", "d", false, "where to look", aText},
      {"tag", "t", false, "tags to add", aList},
      helpOption(),
  };
}

TEST(HelpScreen, MatchesTheStoredScreen) {
  const ScreenText text{"tool", "do a thing", "tool.exe"};
  EXPECT_EQ(helpScreen(text, sampleOptions()), R"(NAME:
   tool - do a thing

USAGE:
   tool.exe [global options] command [command options] [arguments...]

COMMANDS:
   help, h  Shows a list of commands or help for one command

GLOBAL OPTIONS:
   --name value           name of the thing
   --quiet                say less (default: false)
   --dir value, -d value  where to look
   --tag value, -t value  tags to add
   --help, -h             show help (default: false)
)");
}

TEST(HelpScreen, AlignsByCharactersNotBytes) {
  // "\xc3\xa9t\xc3\xa9" is three characters in five bytes: its usage starts
  // where that of a three-letter ASCII name does.
  const ScreenText text{"app", "u", "app"};
  const std::string screen =
      helpScreen(text, {{"\xc3\xa9t\xc3\xa9", "", false, "accented", aSwitch}, {"abc", "", false, "plain", aSwitch}});
  EXPECT_NE(screen.find("   --\xc3\xa9t\xc3\xa9  accented"), std::string::npos) << screen;
  EXPECT_NE(screen.find("   --abc  plain"), std::string::npos) << screen;
}

TEST(HelpCommandScreen, MatchesTheStoredScreen) {
  const ScreenText text{"tarvane", "create an executable from a docker image", "tarvane.exe"};
  EXPECT_EQ(helpCommandScreen(text),
            "NAME:\n"
            "   tarvane.exe help - Shows a list of commands or help for one command\n"
            "\n"
            "USAGE:\n"
            "   tarvane.exe help [command options] [command]\n"
            "\n"
            "OPTIONS:\n"
            "   --help, -h  show help (default: false)\n"
            "   \n");
}

}  // namespace
}  // namespace tarvane::cli
