#include "platform/process/process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "gtest/gtest.h"
#include "testsupport/testsupport.h"

namespace tarvane::process {
namespace {

using testing::readFile;
using testing::ScopedVariable;
using testing::TempDir;
using testing::writeFile;

// Sets an environment variable for the life of the object.
// Standard input of this process replaced by a pipe that holds `bytes`.
class ScopedInput {
 public:
  explicit ScopedInput(const std::string& bytes) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
    saved_ = dup(STDIN_FILENO);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
  }
  ~ScopedInput() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  ScopedInput(const ScopedInput&) = delete;
  ScopedInput& operator=(const ScopedInput&) = delete;

 private:
  int saved_ = -1;
};

class ScopedDirectory {
 public:
  explicit ScopedDirectory(const std::string& path) : saved_(open(".", O_RDONLY | O_DIRECTORY)) {
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~ScopedDirectory() {
    EXPECT_EQ(fchdir(saved_), 0);
    close(saved_);
  }
  ScopedDirectory(const ScopedDirectory&) = delete;
  ScopedDirectory& operator=(const ScopedDirectory&) = delete;

 private:
  int saved_;
};

// A stand-in program that records what it was given into $RECORD and exits
// with $STATUS.
const char* const kRecorder =
    "#!/bin/sh\n"
    "{\n"
    "  for word in \"$0\" \"$@\"; do printf '[%s]\\n' \"$word\"; done\n"
    "  printf 'cwd=%s\\n' \"$(pwd -P)\"\n"
    "  printf 'stdin=%s\\n' \"$(/bin/cat)\"\n"
    "  printf 'probe=%s\\n' \"$PROBE\"\n"
    "} > \"$RECORD\"\n"
    "exit \"${STATUS:-0}\"\n";

class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest() {
    writeFile(bin_ / "tool", kRecorder, 0755);
    EXPECT_EQ(mkdir((work_.path() + "/inner").c_str(), 0755), 0);
  }
  std::string record() const { return work_ / "record"; }

  TempDir bin_{"process-bin"};
  TempDir work_{"process-work"};
  ScopedVariable path_{"PATH", bin_.path() + ":/usr/bin:/bin"};
  ScopedVariable record_{"RECORD", work_ / "record"};
};

TEST_F(ProcessTest, ChildGetsArgumentsDirectoryEmptyInputAndEnvironment) {
  ScopedVariable probe("PROBE", "passed through");
  ScopedInput typed("typed at the console\n");
  std::string inner = work_ / "inner";
  ASSERT_TRUE(run({{"tool", "a b", "", "$HOME", "*"}, inner}).ok());
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(inner.c_str(), resolved), nullptr);
  EXPECT_EQ(readFile(record()), "[" + bin_.path() + "/tool]\n[a b]\n[]\n[$HOME]\n[*]\n" + "cwd=" + resolved +
                                    "\nstdin=\nprobe=passed through\n");
}

TEST_F(ProcessTest, ExitStatusAndSignalBecomeTheResult) {
  struct Case {
    std::string status;
    std::string text;
    std::uint32_t exitStatus;
  };
  for (const Case& row :
       {Case{"1", "exit status 1", 1}, Case{"2", "exit status 2", 2}, Case{"255", "exit status 255", 255}}) {
    ScopedVariable status("STATUS", row.status);
    Error error = run({{"tool"}, ""});
    EXPECT_EQ(error.text(), row.text);
    EXPECT_EQ(error.exitStatus(), row.exitStatus) << row.text;
  }
  EXPECT_TRUE(run({{"tool"}, ""}).ok());

  writeFile(bin_ / "killed", "#!/bin/sh\nkill -KILL $$\n", 0755);
  writeFile(bin_ / "terminated", "#!/bin/sh\nkill -TERM $$\n", 0755);
  Error killed = run({{"killed"}, ""});
  EXPECT_EQ(killed.text(), "signal: killed");
  EXPECT_EQ(killed.exitStatus(), 137u);
  Error terminated = run({{"terminated"}, ""});
  EXPECT_EQ(terminated.text(), "signal: terminated");
  EXPECT_EQ(terminated.exitStatus(), 143u);
}

TEST_F(ProcessTest, SearchPathSkipsWhatCannotRunAndReportsAMissingProgram) {
  TempDir early("process-early");
  // Earlier on the path: a file without an execute bit and a directory of
  // the same name; both are passed over.
  writeFile(early / "tool", "#!/bin/sh\nexit 7\n", 0644);
  writeFile(early / "other", "#!/bin/sh\nexit 7\n", 0644);
  ASSERT_EQ(mkdir((early.path() + "/sub").c_str(), 0755), 0);
  {
    ScopedVariable path("PATH", early.path() + ":" + early.path() + "/sub:" + bin_.path());
    EXPECT_EQ(lookPath("tool"), bin_.path() + "/tool");
    EXPECT_TRUE(run({{"tool"}, ""}).ok());
    EXPECT_EQ(lookPath("other"), std::nullopt);
    EXPECT_EQ(run({{"other"}, ""}).text(), "exec: \"other\": executable file not found in %PATH%");
  }
  // An empty or absent PATH is no search path, not the current directory.
  ScopedDirectory here(bin_.path());
  for (const std::optional<std::string>& path :
       {std::optional<std::string>(early.path()), std::optional<std::string>(""), std::optional<std::string>()}) {
    ScopedVariable unset("PATH", path);
    EXPECT_EQ(lookPath("tool"), std::nullopt);
    Error error = run({{"make"}, work_.path()});
    EXPECT_EQ(error.text(), "exec: \"make\": executable file not found in %PATH%");
    EXPECT_FALSE(error.exitStatus().has_value());
  }
}

TEST_F(ProcessTest, AProgramFoundThroughARelativeSearchPathEntryIsRefusedNamingTheEntry) {
  // As Go's exec.LookPath: what such an entry finds depends on the
  // directory the search runs in; the child, and the shell of a build
  // recipe, run elsewhere. An empty entry stands for the current directory.
  ScopedDirectory here(work_.path());
  ASSERT_EQ(mkdir((work_.path() + "/rel").c_str(), 0755), 0);
  writeFile(work_ / "tool", "#!/bin/sh\necho planted > \"$RECORD\"\n", 0755);
  writeFile(work_ / "rel/tool", "#!/bin/sh\necho planted > \"$RECORD\"\n", 0755);
  const std::string back = "../" + work_.path().substr(work_.path().rfind('/') + 1);
  for (const std::string& entry : {std::string(), std::string("."), std::string("rel"), std::string("./rel"), back}) {
    SCOPED_TRACE(entry);
    ScopedVariable path("PATH", "/nonexistent:" + entry + ":" + bin_.path());
    EXPECT_EQ(lookPath("tool"), std::nullopt);
    Error error = run({{"tool"}, work_.path()});
    EXPECT_EQ(error.text(),
              "exec: \"tool\": cannot run executable found relative to current directory (through "
              "the relative entry \"" +
                  entry + "\" of PATH)");
    EXPECT_FALSE(error.exitStatus().has_value());
    EXPECT_FALSE(testing::pathExists(record()));
  }
  // An absolute entry before it finds the program first.
  ScopedVariable path("PATH", bin_.path() + "::rel");
  EXPECT_EQ(lookPath("tool"), bin_.path() + "/tool");
  EXPECT_TRUE(run({{"tool"}, ""}).ok());
}

TEST_F(ProcessTest, StartFailures) {
  EXPECT_EQ(run({{bin_ / "missing"}, ""}).text(), "fork/exec " + bin_ / "missing" + ": No such file or directory");
  writeFile(bin_ / "garbage",
            "\x7f"
            "ELF not really",
            0755);
  EXPECT_EQ(run({{"garbage"}, ""}).text(), "fork/exec " + bin_ / "garbage" + ": Exec format error");
  EXPECT_EQ(run({{"tool"}, work_ / "absent"}).text(), "chdir " + work_ / "absent" + ": No such file or directory");
  EXPECT_FALSE(testing::pathExists(record()));

  // A name with a slash is used as it stands, without the search path.
  ScopedVariable path("PATH", "");
  EXPECT_EQ(lookPath(bin_ / "tool"), bin_ / "tool");
  EXPECT_TRUE(run({{bin_ / "tool"}, ""}).ok());
  EXPECT_TRUE(testing::pathExists(record()));
}

TEST_F(ProcessTest, CommandVariablesReplaceTheProgramsOwnOnce) {
  ScopedVariable probe("PROBE", "the program's own");
  ScopedVariable kept("TARVANE_KEPT", "kept");
  Command command{{"sh", "-c", "env | grep -E '^(PROBE|TARVANE_KEPT|TARVANE_ADDED)=' | sort > \"$RECORD\""}, ""};
  command.environment = {{"PROBE", "the command's"}, {"TARVANE_ADDED", "a=b"}};
  ASSERT_TRUE(run(command).ok());
  EXPECT_EQ(readFile(record()), "PROBE=the command's\nTARVANE_ADDED=a=b\nTARVANE_KEPT=kept\n");
}

// The child's standard output, when the caller asks for it: all of it, also
// more than a pipe holds (the wait reads while the child writes), up to
// kMostOutput; the rest is read and dropped, so the child is never left
// waiting. In and out of an InterruptScope, whose wait is another.
TEST_F(ProcessTest, StandardOutputIsCollectedWhenAskedUpToItsBound) {
  const std::string most = std::to_string(kMostOutput);
  struct Case {
    std::string script;
    std::size_t size;
    std::string begins;
  } cases[] = {
      {"printf 'GOVERSION=go1.19\\n'; printf 'to the program' >&2", 17, "GOVERSION=go1.19\n"},
      {"exec head -c 300000 /dev/zero", 300000, std::string(8, '\0')},
      {"head -c " + std::to_string(kMostOutput + 70000) + " /dev/zero; echo done > \"$RECORD\"", kMostOutput,
       std::string(8, '\0')},
      {"exit 0", 0, ""},
  };
  for (bool scoped : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.script + (scoped ? " (in a scope)" : ""));
      std::optional<InterruptScope> scope;
      if (scoped) scope.emplace();
      std::string output;
      Command command{{"sh", "-c", c.script}, ""};
      command.output = &output;
      ASSERT_TRUE(run(command).ok());
      EXPECT_EQ(output.size(), c.size);
      EXPECT_EQ(output.substr(0, c.begins.size()), c.begins);
    }
  }
  EXPECT_EQ(readFile(record()), "done\n") << "the child wrote past the bound to its end, " + most;
}

}  // namespace
}  // namespace tarvane::process
