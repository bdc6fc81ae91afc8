/*
 * Drives run with whole command lines against a small application and compares the text on both
 * streams, the status and the number of action calls. Fixture owns the variables that the options
 * are bound to, and its action copies some of them when called. runWith puts the program path in
 * front of the words and collects the output. The tests cover screens and refusals, the values the
 * action sees, and the errors it returns.
 */
#include "platform/cli/application.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/cli/screen.h"

namespace tarvane::cli {
namespace {

// A small application and a record of what its action saw.
struct Fixture {
  int calls = 0;
  // Differs from an empty value, so a test can tell --name= from a missing --name.
  std::string name = "not given";
  std::string image;
  bool embed = false;
  TextList env;
  Error result;
  std::string nameSeen;  // as the action saw them
  TextList envSeen;

  // The options and the action point into this Fixture, so it must stay in place while the
  // application is used.
  Application application() {
    Application app;
    app.name = "tool";
    app.usage = "does things";
    app.options = {
        {"name", "", true, "name", &name},
        {"image", "", true, "image", &image},
        {"embed", "", false, "embed", &embed},
        {"env", "e", false, "env", &env},
    };
    app.action = [this]() {
      ++calls;
      nameSeen = name;
      envSeen = env;
      return result;
    };
    return app;
  }
};

struct Outcome {
  std::string out;
  std::string err;
  int status;
};

Outcome runWith(Fixture& fixture, std::vector<std::string> args) {
  // run does not parse the first word but takes the name for its screens from it; here that name
  // is tool.
  args.insert(args.begin(), "/usr/bin/tool");
  std::ostringstream out;
  std::ostringstream err;
  const int status = run(fixture.application(), args, out, err);
  return {out.str(), err.str(), status};
}

TEST(Application, ScreensMessagesAndStatuses) {
  // Only lends its options for building the expected screens; its action is not called.
  Fixture probe;
  const Application app = probe.application();
  std::vector<Option> all = app.options;
  // run adds the help option in the same way, so both screens list the same options.
  all.push_back(helpOption());
  const ScreenText text{"tool", "does things", "tool"};
  // Made by the functions that run uses, so the cases check which screen appears and not its
  // wording.
  const std::string help = helpScreen(text, all);
  const std::string commandHelp = helpCommandScreen(text);

  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    int calls;
  };
  // Some results turn on order. In --embed false, the boolean option does not take the next word,
  // so false is positional, option parsing stops, and name and image count as missing. For the
  // same reason --embed after extra is left as a plain word. Help with a capital is no command and
  // reaches the action. A lone help fails because the required options are checked first.
  const Case cases[] = {
      {{"--name", "a", "--image", "b"}, "", "", 0, 1},
      {{}, help, "Required flags \"name, image\" not set\n", 1, 0},
      {{"--name", "a"}, help, "Required flag \"image\" not set\n", 1, 0},
      {{"--help"}, help, "", 0, 0},
      {{"-h"}, help, "", 0, 0},
      {{"-h", "--help"},
       "Cannot use two forms of the same flag: h help\n" + help,
       "Cannot use two forms of the same flag: h help\n",
       1,
       0},
      // The two-forms refusal comes before a parse error after it.
      {{"--env", "A", "-e", "B", "--bogus"},
       "Cannot use two forms of the same flag: e env\n" + help,
       "Cannot use two forms of the same flag: e env\n",
       1,
       0},
      {{"--bogus", "-h"},
       "Incorrect Usage. flag provided but not defined: -bogus\n\n" + help,
       "flag provided but not defined: -bogus\n",
       1,
       0},
      {{"--embed", "false", "--name", "a", "--image", "b"}, help, "Required flags \"name, image\" not set\n", 1, 0},
      {{"--name", "a", "--image", "b", "extra", "--embed"}, "", "", 0, 1},
      {{"--name", "a", "--image", "b", "Help"}, "", "", 0, 1},
      // The help command.
      {{"--name", "a", "--image", "b", "help"}, help, "", 0, 0},
      {{"--name", "a", "--image", "b", "h", "h"}, commandHelp, "", 0, 0},
      {{"--name", "a", "--image", "b", "help", "help", "more"}, commandHelp, "", 0, 0},
      {{"--name", "a", "--image", "b", "help", "--help", "foo"}, commandHelp, "", 0, 0},
      {{"--name", "a", "--image", "b", "help", "-h"}, commandHelp, "", 0, 0},
      {{"--name", "a", "--image", "b", "help", "--", "h"}, commandHelp, "", 0, 0},
      {{"--name", "a", "--image", "b", "help", "foo"}, "", "No help topic for 'foo'\n", 3, 0},
      {{"--name", "a", "--image", "b", "help", "--name", "x"},
       "Incorrect Usage: flag provided but not defined: -name\n\n" + commandHelp,
       "flag provided but not defined: -name\n",
       1,
       0},
      {{"--name", "a", "--image", "b", "help", "-h", "--help"},
       "Incorrect Usage: Cannot use two forms of the same flag: h help\n\n" + commandHelp,
       "Cannot use two forms of the same flag: h help\n",
       1,
       0},
      {{"--name", "a", "--image", "b", "help", "--help=maybe"},
       "Incorrect Usage: invalid boolean value \"maybe\" for -help: parse error\n\n" + commandHelp,
       "invalid boolean value \"maybe\" for -help: parse error\n",
       1,
       0},
      {{"help"}, help, "Required flags \"name, image\" not set\n", 1, 0},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& word : c.args) line += " " + word;
    // A new Fixture for each case, so values and the call count start afresh.
    Fixture fixture;
    const Outcome got = runWith(fixture, c.args);
    EXPECT_EQ(got.out, c.out) << "args:" << line;
    EXPECT_EQ(got.err, c.err) << "args:" << line;
    EXPECT_EQ(got.status, c.status) << "args:" << line;
    EXPECT_EQ(fixture.calls, c.calls) << "args:" << line;
  }
}

TEST(Application, ActionSeesBothNamesAsOne) {
  Fixture fixture;
  // --name= gives an empty value, which still satisfies the required check. The two -e words use
  // one form, so they do not clash, and both values are collected in order.
  const Outcome got = runWith(fixture, {"-e", "A", "-e", "B", "--name=", "--image", "b"});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(fixture.nameSeen, "");
  EXPECT_EQ(fixture.envSeen, TextList::of({"A", "B"}));
}

TEST(Application, ActionErrorsBecomeTheExitStatus) {
  struct Case {
    Error result;
    std::string err;
    int status;
  };
  // The status comes from the error, or is 1 when it carries none. The empty text with status 7
  // prints nothing, not even a line break.
  const Case cases[] = {
      {Error::failure("mkdir out: permission denied"), "mkdir out: permission denied\n", 1},
      {Error::childExit(2), "exit status 2\n", 2},
      {Error::childExit(65535), "exit status 65535\n", 65535},
      {Error::childExit(65536), "exit status 0x10000\n", 65536},
      {Error::childExit(0xC000013A), "exit status 0xc000013a\n", static_cast<int>(0xC000013Au)},
      {Error::withStatus("", 7), "", 7},
  };
  for (const Case& c : cases) {
    Fixture fixture;
    fixture.result = c.result;
    const Outcome got = runWith(fixture, {"--name", "a", "--image", "b"});
    // An error from the action brings up no help screen.
    EXPECT_EQ(got.out, "") << c.err;
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status) << c.err;
  }
}

}  // namespace
}  // namespace tarvane::cli
