// The tests' one child-process runner: what the child is given, what comes
// back, and that neither a child that does not read its input nor one that
// leaves a pipe open behind it can kill or hang the test process.

#include "testsupport/runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

// Whether a process still runs (a zombie that waits to be reaped does not).
bool running(pid_t pid) {
  std::string stat;
  try {
    stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  } catch (const std::runtime_error&) {
    return false;
  }
  std::size_t close = stat.rfind(") ");
  return close != std::string::npos && stat.compare(close + 2, 1, "Z") != 0;
}

// SIGKILL always ends a process; only the moment is left open.
bool endsWithin(pid_t pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (running(pid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(Runner, InputThatIsNotReadNeitherKillsNorBlocksTheTest) {
  // More than a pipe or a socket holds: the writes meet a reader that has
  // gone.
  const std::string input(4 << 20, 'x');
  for (const Stream& in : {Stream::pipe(), Stream::socket()}) {
    const char* kind = in.kind == Stream::Kind::Pipe ? "pipe" : "socket";
    for (const char* program : {"true", "false"}) {
      RunOptions options;
      options.in = in;
      options.input = input;
      RunResult result = runProgram({program}, options);
      EXPECT_EQ(result.status, std::string(program) == "true" ? 0 : 1) << program << " on a " << kind;
      EXPECT_FALSE(result.timedOut) << program << " on a " << kind;
    }
    // A child that reads a little and exits.
    RunOptions options;
    options.in = in;
    options.input = input;
    RunResult result = runProgram({"head", "-c", "3"}, options);
    EXPECT_EQ(result.status, 0) << kind;
    EXPECT_EQ(result.out, "xxx") << kind;
  }
}

TEST(Runner, StreamsOnSockets) {
  RunOptions options;
  options.in = Stream::socket();
  options.out = Stream::socket();
  options.err = Stream::socket();
  options.input = "through a socket\n";
  RunResult result = runProgram(
      {"sh", "-c", "[ -S /dev/stdin ] && [ -S /dev/stdout ] && [ -S /dev/stderr ] && cat && echo err >&2"}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "through a socket\n");
  EXPECT_EQ(result.err, "err\n");
}

TEST(Runner, InputAndOutputFlowAtOnce) {
  // cat writes its output while it still reads: the runner must drain the
  // output pipe while it fills the input pipe.
  std::string input;
  for (int i = 0; input.size() < (4u << 20); ++i) input += std::to_string(i) + "\n";
  RunOptions options;
  options.input = input;
  RunResult result = runProgram({"sh", "-c", "cat; cat >&2 </dev/null; echo end >&2"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out == input) << result.out.size() << " bytes of " << input.size();
  EXPECT_EQ(result.err, "end\n");
}

TEST(Runner, TheChildsPathFindsTheProgramAndThisProcessKeepsItsOwn) {
  TempDir bin("runner-bin");
  writeFile(bin / "only-here", "#!/bin/sh\necho \"found with PATH=$PATH\"\n", 0755);
  const std::string own = std::getenv("PATH");
  RunOptions options;
  options.environment = {{"PATH", bin.path()}};
  RunResult result = runProgram({"only-here"}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "found with PATH=" + bin.path() + "\n");
  EXPECT_EQ(std::getenv("PATH"), own);
  // sh is on this process's PATH but not on the child's.
  try {
    runProgram({"sh", "-c", "true"}, options);
    ADD_FAILURE() << "sh was started from this process's PATH";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "cannot start sh: not found on the child's PATH " + bin.path());
  }
  EXPECT_EQ(std::getenv("PATH"), own);
}

TEST(Runner, EnvironmentDirectoryAndFileStreams) {
  TempDir dir("runner-files");
  writeFile(dir / "in.txt", "from a file\n");
  ScopedVariable inherited("TARVANE_RUNNER_INHERITED", "kept");
  ScopedVariable removed("TARVANE_RUNNER_REMOVED", "present");
  RunOptions options;
  options.directory = dir.path();
  options.environment = {{"TARVANE_RUNNER_SET", "set"}, {"TARVANE_RUNNER_REMOVED", std::nullopt}};
  options.in = Stream::file(dir / "in.txt");
  options.out = Stream::file(dir / "out.txt");
  options.err = Stream::null();
  RunResult result = runProgram({"sh", "-c",
                                 "pwd -P; cat; echo \"$TARVANE_RUNNER_INHERITED ${TARVANE_RUNNER_REMOVED-removed} "
                                 "$TARVANE_RUNNER_SET\"; echo lost >&2"},
                                options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(dir.path().c_str(), resolved), nullptr);
  EXPECT_EQ(readFile(dir / "out.txt"), std::string(resolved) + "\nfrom a file\nkept removed set\n");
}

TEST(Runner, EverySignalAtItsDefaultInTheChild) {
  // Ignored here, and so inherited through exec unless the runner resets it.
  struct sigaction ignore = {}, saved = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &saved);
  RunResult result = runProgram({"sh", "-c", "kill -INT $$; echo survived"});
  sigaction(SIGINT, &saved, nullptr);
  EXPECT_EQ(result.status, 128 + SIGINT);
  EXPECT_EQ(result.out, "");
}

TEST(Runner, SignalsIgnoredFromTheStartStayIgnoredInTheSameProcess) {
  RunOptions options;
  options.ignoredSignals = {SIGHUP, SIGINT};
  Child child({"sh", "-c", "echo $$; kill -HUP $$; kill -INT $$; echo survived; kill -TERM $$; echo not reached"},
              options);
  const pid_t pid = child.pid();
  RunResult result = child.wait();
  EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
  // The ignoring comes before the program, in the process started.
  EXPECT_EQ(result.out, std::to_string(pid) + "\nsurvived\n");
}

TEST(Runner, TheTerminalIsTheChildsControllingTerminal) {
  struct Case {
    const char* what;
    Stream in, out;
    std::string terminal;  // what the terminal showed
    std::string piped;     // what came through the output pipe
  };
  const Case cases[] = {
      {"both on the terminal", Stream::terminal(), Stream::terminal(), "in\r\nout\r\ncontrolling\r\n", ""},
      {"output on a pipe", Stream::terminal(), Stream::pipe(), "", "in\ncontrolling\n"},
      {"input from the null device", Stream::null(), Stream::terminal(), "out\r\ncontrolling\r\n", ""},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.in = c.in;
    options.out = c.out;
    RunResult result =
        runProgram({"sh", "-c", "[ -t 0 ] && echo in; [ -t 1 ] && echo out; : </dev/tty && echo controlling"}, options);
    EXPECT_EQ(result.status, 0) << c.what << "\n" << result.err;
    EXPECT_EQ(result.terminal, c.terminal) << c.what;
    EXPECT_EQ(result.out, c.piped) << c.what;
  }
}

TEST(Runner, InputIsTypedOnTheTerminal) {
  RunOptions options;
  options.in = Stream::terminal();
  options.out = Stream::terminal();
  options.input = "typed\n";
  RunResult result = runProgram({"sh", "-c", "read line; echo \"got $line\""}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  // The terminal echoes what was typed, then the child answers.
  EXPECT_EQ(result.terminal, "typed\r\ngot typed\r\n");
}

// The interrupt character typed while the child runs: the terminal itself
// sends SIGINT to its foreground process group, the child's.
TEST(Runner, TheInterruptCharacterTypedLaterSignalsTheChild) {
  TempDir dir("runner-interrupt");
  RunOptions options;
  options.directory = dir.path();
  options.in = options.out = options.err = Stream::terminal();
  Child child({"sh", "-c", "trap 'echo interrupted; exit 5' INT; touch started; while :; do sleep 0.05; done"},
              options);
  ASSERT_TRUE(waitForPath(dir / "started"));
  child.typeOnTerminal("\x03");
  RunResult result = child.wait();
  EXPECT_EQ(result.status, 5) << result.terminal;
  EXPECT_NE(result.terminal.find("interrupted\r\n"), std::string::npos) << result.terminal;
}

TEST(Runner, TypingNeedsATerminal) {
  Child child({"true"});
  EXPECT_THROW(child.typeOnTerminal("x"), std::runtime_error);
  EXPECT_EQ(child.wait().status, 0);
}

TEST(Runner, ASignalToTheChildAloneWhileTheTestWatchesItsTerminal) {
  RunOptions options;
  options.in = Stream::terminal();
  options.out = Stream::terminal();
  // A member of the child's group that Ctrl-C does not end: it is forked
  // with SIGINT ignored. A SIGTERM sent to the whole group ends it at once,
  // before the child's SIGKILL, and its status would then say so.
  Child child({"sh", "-c",
               "trap '' INT; sleep 1000 & member=$!; "
               "trap 'echo interrupted' INT; "
               "trap 'kill -KILL $member; wait $member; echo \"terminated, member ended by $?\"; exit 3' TERM; "
               "echo ready; while :; do sleep 0.05; done"},
              options);
  ASSERT_TRUE(child.waitForTerminal("ready\r\n"));
  // The terminal's own signal goes to its foreground group, the child's.
  child.typeOnTerminal("\x03");
  ASSERT_TRUE(child.waitForTerminal("interrupted\r\n"));
  child.signal(SIGTERM);
  RunResult result = child.wait();
  EXPECT_EQ(result.status, 3);
  // The terminal echoes Ctrl-C as "^C".
  EXPECT_EQ(result.terminal,
            "ready\r\n^Cinterrupted\r\nterminated, member ended by " + std::to_string(128 + SIGKILL) + "\r\n");
}

TEST(Runner, WaitingForTheTerminalEndsWhenTheTextNeverComes) {
  RunOptions options;
  options.out = Stream::terminal();
  Child ended({"sh", "-c", "echo other"}, options);
  EXPECT_FALSE(ended.waitForTerminal("never shown"));
  EXPECT_EQ(ended.wait().terminal, "other\r\n");
  Child running({"sh", "-c", "echo other; exec sleep 1000"}, options);
  EXPECT_FALSE(running.waitForTerminal("never shown", std::chrono::seconds(1)));
}

TEST(Runner, TimeoutKillsTheWholeGroup) {
  RunOptions options;
  options.timeoutSeconds = 1;
  RunResult result = runProgram({"sh", "-c", "sleep 1000 & echo $!; wait"}, options);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.status, 128 + SIGKILL);
  EXPECT_EQ(result.err, "\n[killed after 1 s]\n");
  const pid_t grandchild = std::stoi(result.out);
  EXPECT_TRUE(endsWithin(grandchild, std::chrono::seconds(10))) << "the child's own child still runs";
}

TEST(Runner, AProcessOutsideTheGroupThatKeepsAPipeOpenStopsTheWaitAtTheTimeout) {
  RunOptions options;
  options.timeoutSeconds = 1;
  // The child ends at once; what it started in a session of its own keeps
  // standard output open.
  RunResult result = runProgram({"sh", "-c", "setsid sleep 1000 & echo $!"}, options);
  const pid_t outsider = std::stoi(result.out);
  EXPECT_TRUE(running(outsider));
  kill(outsider, SIGKILL);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.status, 0);
}

TEST(Runner, ABackgroundChildIsSignalledAndWaitedFor) {
  TempDir dir("runner-background");
  RunOptions options;
  options.directory = dir.path();
  options.out = Stream::file(dir / "out");
  Child child({"sh", "-c", "trap 'echo terminated; exit 3' TERM; touch started; while :; do sleep 0.05; done"},
              options);
  ASSERT_TRUE(waitForPath(dir / "started"));
  ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
  RunResult result = child.wait();
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(readFile(dir / "out"), "terminated\n");
}

TEST(Runner, ADroppedChildIsKilledWithItsGroup) {
  TempDir dir("runner-dropped");
  pid_t pid = -1;
  {
    RunOptions options;
    options.directory = dir.path();
    Child child({"sh", "-c", "touch started; exec sleep 1000"}, options);
    pid = child.pid();
    ASSERT_TRUE(waitForPath(dir / "started"));
  }
  EXPECT_FALSE(running(pid));
}

}  // namespace
}  // namespace tarvane::testing
