// The program against an unfriendly outside world: interrupts while the
// build runs, missing tools, a file in the way, a read-only or full
// temporary directory, a failing image save, and two runs at once. Whatever
// happens, no scratch directory is left behind and launchers made earlier
// stay as they were.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/process/process.h"
#include "testsupport/go_env.h"
#include "testsupport/standin_make.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace tarvane {
namespace {

using testing::lastLine;
using testing::lines;
using testing::listDirectory;
using testing::pathExists;
using testing::readFile;
using testing::RunOptions;
using testing::runProgram;
using testing::RunResult;
using testing::tarvaneBinary;
using testing::TempDir;
using testing::writeFile;

using Environment = std::map<std::string, std::optional<std::string>>;

bool waitForFile(const std::string& path, std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!pathExists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The words and the environment of a program to start, as exec takes them:
// this program's environment with each of `overrides` set (a value) or
// removed (nothing).
class ExecWords {
 public:
  ExecWords(const std::vector<std::string>& argv, const Environment& overrides) : words_(argv) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string text = *entry;
      std::size_t equals = text.find('=');
      if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : overrides) {
      if (value) {
        variables[name] = *value;
      } else {
        variables.erase(name);
      }
    }
    for (const auto& [name, value] : variables) entries_.push_back(name + "=" + value);
    for (std::string& entry : entries_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
    for (std::string& word : words_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
  }
  ExecWords(const ExecWords&) = delete;
  ExecWords& operator=(const ExecWords&) = delete;
  char** argv() { return argv_.data(); }
  char** envp() { return envp_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<std::string> entries_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// A program started in a process group of its own, with the usual handling
// of every signal, its output going to files; the test signals it while it
// runs. Killed by the destructor if still running.
class Started {
 public:
  Started(const std::vector<std::string>& argv, const Environment& overrides, const std::string& directory,
          const std::string& out, const std::string& err) {
    ExecWords words(argv, overrides);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, number);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    int failure = posix_spawn(&pid_, words.argv()[0], &actions, &attributes, words.argv(), words.envp());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(failure);
      pid_ = -1;
    }
  }
  ~Started() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  pid_t pid() const { return pid_; }

  // The exit status, 128 + N when killed by signal N; -1 after `limit`.
  int wait(std::chrono::seconds limit = std::chrono::seconds(120)) {
    auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

// Each test gets a temporary-files directory of its own, so that a scratch
// directory left behind shows, and an output directory holding a launcher
// from an earlier run.
class FaultTest : public ::testing::Test {
 protected:
  FaultTest() {
    EXPECT_EQ(mkdir(tmp_.c_str(), 0755), 0);
    EXPECT_EQ(mkdir(output_.c_str(), 0755), 0);
    writeFile(launcher_, "launcher of an earlier run", 0755);
  }
  RunResult tarvane(std::vector<std::string> arguments, RunOptions options) {
    arguments.insert(arguments.begin(), tarvaneBinary());
    options.environment.emplace("TMPDIR", tmp_);
    if (options.directory.empty()) options.directory = root_.path();
    return runProgram(arguments, options);
  }
  void expectNothingLeft() const {
    EXPECT_EQ(listDirectory(tmp_), std::vector<std::string>{}) << "a scratch directory was left behind";
  }
  void expectLauncherIntact() const { EXPECT_EQ(readFile(launcher_), "launcher of an earlier run"); }

  TempDir root_{"faults-test"};
  TempDir bin_{"faults-bin"};
  std::string tmp_ = root_ / "tmp";
  std::string output_ = root_ / "dist";
  std::string launcher_ = output_ + "/hello-linux-amd64";
  std::vector<std::string> command_ = {"--name", "hello", "--image", "alpine:3", "--output", output_};
};

// A make stand-in that announces itself with a marker file holding its
// directory, then sleeps and writes the launchers. On an interrupt it
// records the signal, leaves a file in its directory, takes a moment,
// records "done" and exits.
const std::string kSleepingMake =
    "#!/bin/sh\n"
    "got() {\n"
    "  echo \"$1\" >> \"$RECORD\"\n"
    "  kill \"$pid\" 2>/dev/null\n"
    "  echo partial > image.tar\n"
    "  sleep 0.3\n"
    "  echo done >> \"$RECORD\"\n"
    "  exit \"$2\"\n"
    "}\n"
    "trap 'got INT 130' INT\n"
    "trap 'got TERM 143' TERM\n"
    "trap 'got HUP 129' HUP\n"
    "pwd -P > \"$MARKER.new\" && mv \"$MARKER.new\" \"$MARKER\"\n"
    "sleep \"${SLEEP:-60}\" & pid=$!\n"
    "wait \"$pid\"\n"
    "echo finished >> \"$RECORD\"\n" +
    std::string(testing::kWriteLaunchers);

class WhileMakeRunsTest : public FaultTest {
 protected:
  WhileMakeRunsTest() { writeFile(bin_ / "make", kSleepingMake, 0755); }
  Environment environment(const std::string& marker, const std::string& record) {
    return {{"PATH", bin_.path() + ":/usr/bin:/bin"}, {"TMPDIR", tmp_}, {"MARKER", marker}, {"RECORD", record}};
  }
  std::unique_ptr<Started> start(const std::string& tag, const std::string& sleep = "60") {
    Environment env = environment(root_ / (tag + ".marker"), root_ / (tag + ".record"));
    env["SLEEP"] = sleep;
    std::vector<std::string> argv = command_;
    argv.insert(argv.begin(), tarvaneBinary());
    return std::make_unique<Started>(argv, env, root_.path(), root_ / (tag + ".out"), root_ / (tag + ".err"));
  }
};

struct InterruptCase {
  const char* label;
  int signal;
  int repeat;       // how many times it is sent, one right after the other
  bool wholeGroup;  // to the process group of the program and its child, as a terminal does
  int status;
  const char* recorded;
};

TEST_F(WhileMakeRunsTest, BuildToolGetsTheSignalIsWaitedForAndTheScratchDirectoryGoes) {
  const InterruptCase cases[] = {
      {"sigint", SIGINT, 1, false, 130, "INT"},      {"sigterm", SIGTERM, 1, false, 143, "TERM"},
      {"sighup", SIGHUP, 1, false, 129, "HUP"},      {"sigint-twice", SIGINT, 2, false, 130, "INT"},
      {"group-sigint", SIGINT, 1, true, 130, "INT"}, {"group-sigterm-twice", SIGTERM, 2, true, 143, "TERM"},
  };
  for (const InterruptCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<Started> program = start(c.label);
    ASSERT_TRUE(waitForFile(root_ / (std::string(c.label) + ".marker"))) << "make did not start";
    std::string scratch = lines(readFile(root_ / (std::string(c.label) + ".marker"))).at(0);
    ASSERT_TRUE(pathExists(scratch));
    for (int i = 0; i < c.repeat; ++i) kill(c.wholeGroup ? -program->pid() : program->pid(), c.signal);
    EXPECT_EQ(program->wait(), c.status);
    std::vector<std::string> record = lines(readFile(root_ / (std::string(c.label) + ".record")));
    ASSERT_FALSE(record.empty()) << "make got no signal";
    EXPECT_EQ(record.front(), c.recorded);
    // The program ended only after its child had.
    EXPECT_EQ(record.back(), "done");
    EXPECT_EQ(lastLine(readFile(root_ / (std::string(c.label) + ".err"))), "interrupted");
    EXPECT_FALSE(pathExists(scratch));
    expectNothingLeft();
    expectLauncherIntact();
  }
}

TEST_F(WhileMakeRunsTest, AnInterruptBeforeTheBuildStartsNoBuildAndLeavesNothing) {
  // Interrupted right after it starts: while it sets up, creates the
  // scratch directory, renders or starts make. Whichever step it was at, it
  // ends with 130 and leaves nothing.
  for (int round = 0; round < 5; ++round) {
    std::string tag = "early" + std::to_string(round);
    std::unique_ptr<Started> program = start(tag, "0");
    kill(program->pid(), SIGINT);
    int status = program->wait();
    // Before the handling is set up, the signal ends the program as usual
    // (killed by SIGINT: 130 too); nothing exists yet at that point.
    EXPECT_EQ(status, 130);
    expectNothingLeft();
  }
}

TEST_F(WhileMakeRunsTest, WithoutAnInterruptTheHandlingIsTransparent) {
  std::unique_ptr<Started> program = start("quiet", "0.1");
  EXPECT_EQ(program->wait(), 0);
  EXPECT_EQ(readFile(root_ / "quiet.record"), "finished\n");
  EXPECT_EQ(readFile(root_ / "quiet.err"), "");
  expectNothingLeft();
}

TEST_F(WhileMakeRunsTest, TwoRunsWithTheSameNameAtOnceUseTwoScratchDirectories) {
  // This make holds its run until the test lets both go.
  writeFile(bin_ / "make",
            "#!/bin/sh\n"
            "pwd -P > \"$MARKER.new\" && mv \"$MARKER.new\" \"$MARKER\"\n"
            "i=0\n"
            "while [ ! -e \"$RELEASE\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done\n"
            "ls > \"$MARKER.files\"\n" +
                std::string(testing::kWriteLaunchers),
            0755);
  std::vector<std::string> argv = command_;
  argv.insert(argv.begin(), tarvaneBinary());
  std::unique_ptr<Started> runs[2];
  for (int i = 0; i < 2; ++i) {
    std::string tag = "run" + std::to_string(i);
    Environment env = environment(root_ / (tag + ".marker"), root_ / (tag + ".record"));
    env["RELEASE"] = root_ / "release";
    runs[i] = std::make_unique<Started>(argv, env, root_.path(), root_ / (tag + ".out"), root_ / (tag + ".err"));
  }
  ASSERT_TRUE(waitForFile(root_ / "run0.marker"));
  ASSERT_TRUE(waitForFile(root_ / "run1.marker"));
  EXPECT_NE(readFile(root_ / "run0.marker"), readFile(root_ / "run1.marker"));
  EXPECT_EQ(listDirectory(tmp_).size(), 2u);
  writeFile(root_ / "release", "");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(runs[i]->wait(), 0) << readFile(root_ / ("run" + std::to_string(i) + ".err"));
    EXPECT_EQ(readFile(root_ / ("run" + std::to_string(i) + ".marker.files")), "Makefile\nmain.go\nshim.go\n");
  }
  expectNothingLeft();
}

// Failures that come before the build: each ends the run with the error
// given, leaves no scratch directory and no launcher changed.
TEST_F(FaultTest, MissingMakeOrAFileInTheWayChangesNothing) {
  writeFile(bin_ / "make", "#!/bin/sh\necho ran > \"$RECORD\"\n", 0755);
  std::string record = root_ / "record";

  RunOptions noMake;
  noMake.environment = {{"PATH", root_ / "nowhere"}, {"RECORD", record}};
  RunResult result = tarvane(command_, noMake);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "exec: \"make\": executable file not found in %PATH%\n");
  expectNothingLeft();
  expectLauncherIntact();

  // The output directory named is the earlier launcher itself.
  RunOptions withMake;
  withMake.environment = {{"PATH", bin_.path() + ":/usr/bin:/bin"}, {"RECORD", record}};
  std::vector<std::string> command = {"--name", "hello", "--image", "alpine:3", "--output", launcher_ + "/sub"};
  result = tarvane(command, withMake);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "mkdir " + launcher_ + ": Not a directory\n");
  EXPECT_FALSE(pathExists(record)) << "make was started";
  expectNothingLeft();
  expectLauncherIntact();
}

// A tmpfs mounted for the test and unmounted by the destructor.
class Mount {
 public:
  Mount(const std::string& directory, const std::string& options) : directory_(directory) {
    EXPECT_EQ(mkdir(directory.c_str(), 0755), 0);
    RunResult result = runProgram({"mount", "-t", "tmpfs", "-o", options, "tmpfs", directory});
    mounted_ = result.status == 0;
    why_ = result.err;
  }
  ~Mount() {
    if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string directory_;
  bool mounted_ = false;
  std::string why_;
};

TEST_F(FaultTest, ReadOnlyTemporaryDirectory) {
  // Root writes through permission bits, so only a read-only file system
  // shows the fault.
  std::string readOnly = root_ / "read-only";
  Mount mount(readOnly, "ro,size=64k");
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.why();
  RunOptions options;
  options.environment = {{"TMPDIR", readOnly}, {"PATH", bin_.path()}};
  RunResult result = tarvane(command_, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(std::regex_match(lastLine(result.err),
                               std::regex("mkdir " + readOnly + "/hello(0|[1-9][0-9]*): Read-only file system")))
      << result.err;
  EXPECT_EQ(listDirectory(readOnly), std::vector<std::string>{});
  expectLauncherIntact();
}

TEST_F(FaultTest, FullDiskWhileRendering) {
  // One page holds the first rendered file; the next one finds no room.
  std::string tiny = root_ / "tiny";
  Mount mount(tiny, "size=4k");
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.why();
  writeFile(bin_ / "make", "#!/bin/sh\necho ran > \"$RECORD\"\n", 0755);
  RunOptions options;
  options.environment = {{"TMPDIR", tiny}, {"PATH", bin_.path() + ":/usr/bin:/bin"}, {"RECORD", root_ / "record"}};
  RunResult result = tarvane(command_, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(std::regex_match(
      lastLine(result.err),
      std::regex("write " + tiny + "/hello(0|[1-9][0-9]*)/(Makefile|main\\.go|shim\\.go): No space left on device")))
      << result.err;
  EXPECT_FALSE(pathExists(root_ / "record")) << "make was started";
  EXPECT_EQ(listDirectory(tiny), std::vector<std::string>{});
  expectLauncherIntact();
}

// The real GNU make, with the tools of the recipe missing or failing.
TEST_F(FaultTest, RealMakeWithoutGoOrWithAFailingSave) {
  // make alone on the search path: the recipe's first command fails.
  ASSERT_EQ(symlink("/usr/bin/make", (bin_ / "make").c_str()), 0);
  RunOptions noGo;
  noGo.environment = testing::goOfflineEnvironment();
  noGo.environment["PATH"] = bin_.path();
  noGo.environment["OS"] = std::nullopt;
  RunResult result = tarvane(command_, noGo);
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(lastLine(result.err), "exit status 2");
  EXPECT_NE(result.err.find("go"), std::string::npos) << result.err;
  expectNothingLeft();
  expectLauncherIntact();

  // The image save fails after go mod tidy, before any launcher is built.
  std::string docker = root_ / "docker";
  writeFile(docker, "#!/bin/sh\necho \"docker stand-in: $*: no such image\" >&2\nexit 125\n", 0755);
  RunOptions failingSave;
  failingSave.environment = testing::goOfflineEnvironment();
  failingSave.environment["DOCKER"] = docker;
  failingSave.environment["OS"] = std::nullopt;
  std::vector<std::string> embed = command_;
  embed.push_back("--embed");
  result = tarvane(embed, failingSave);
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(lastLine(result.err), "exit status 2");
  EXPECT_NE(result.err.find("docker stand-in: save alpine:3: no such image"), std::string::npos) << result.err;
  EXPECT_EQ(listDirectory(output_), std::vector<std::string>{"hello-linux-amd64"});
  expectNothingLeft();
  expectLauncherIntact();
}

// The processes whose environment holds TARVANE_TEST_TAG=`tag`: every
// process of a build inherits it from the tarvane that the test started.
std::vector<pid_t> processesTagged(const std::string& tag) {
  const std::string entry = "TARVANE_TEST_TAG=" + tag;
  std::vector<pid_t> found;
  for (const std::string& name : listDirectory("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in("/proc/" + name + "/environ", std::ios::binary);
    std::string variable;
    while (std::getline(in, variable, '\0')) {
      if (variable == entry) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

// A real build with the real make and Go, offline. A `go` in front of the
// real one runs "go build" with a -toolexec program that holds the build's
// first compile or link until the test lets it go (or 300 s pass): the real
// go build is then certainly under way, with its work directory made and a
// child of its own, when the test interrupts. A `docker` stand-in's save
// marks its start and then sleeps, as a long save would, in a child of its
// own.
class InterruptedBuildTest : public FaultTest {
 protected:
  InterruptedBuildTest() {
    std::optional<std::string> go = process::lookPath("go");
    EXPECT_TRUE(go) << "no go on the search path";
    writeFile(bin_ / "go",
              "#!/bin/sh\n"
              "[ \"$1\" = build ] || exec '" +
                  go.value_or("go") +
                  "' \"$@\"\n"
                  "shift\n"
                  "exec '" +
                  go.value_or("go") + "' build -toolexec \"$GO_TOOL_HOLDER\" \"$@\"\n",
              0755);
    writeFile(holder_,
              "#!/bin/sh\n"
              "case \"$*\" in *-V=full*) exec \"$@\" ;; esac\n"
              ": > \"$GO_BUILD_MARKER\"\n"
              "i=0\n"
              "while [ ! -e \"$GO_TOOL_RELEASE\" ] && [ $i -lt 3000 ]; do sleep 0.1; i=$((i + 1)); done\n"
              "exec \"$@\"\n",
              0755);
    writeFile(docker_,
              "#!/bin/sh\n"
              "[ \"$1\" = save ] || exit 3\n"
              ": > \"$SAVE_MARKER\"\n"
              "sleep 300\n",
              0755);
  }
  Environment environment() const {
    Environment env = testing::goOfflineEnvironment();
    env["PATH"] = bin_.path() + ":" + process::lookupEnvironment("PATH").value_or("/usr/bin:/bin");
    env["TMPDIR"] = tmp_;
    env["OS"] = std::nullopt;
    env["GOTMPDIR"] = std::nullopt;
    env["DOCKER"] = docker_;
    env["GO_BUILD_MARKER"] = goBuildMarker_;
    env["GO_TOOL_HOLDER"] = holder_;
    env["GO_TOOL_RELEASE"] = root_ / "go-tool-release";
    env["SAVE_MARKER"] = saveMarker_;
    env["TARVANE_TEST_TAG"] = tag_;
    return env;
  }
  std::vector<std::string> argv(bool embed) const {
    std::vector<std::string> words = {tarvaneBinary(), "--name", "hello", "--image",    "alpine:3",
                                      "--output",      output_,  "-t",    "linux/amd64"};
    if (embed) words.push_back("--embed");
    return words;
  }
  // Once go build runs its first tool; its work directory, made before,
  // is in the scratch directory.
  void waitForGoBuild() const {
    ASSERT_TRUE(waitForFile(goBuildMarker_, std::chrono::seconds(300))) << "go build did not start";
    std::vector<std::string> scratch = listDirectory(tmp_);
    ASSERT_EQ(scratch.size(), 1u) << "no scratch directory";
    bool workDirectory = false;
    for (const std::string& name : listDirectory(tmp_ + "/" + scratch[0]))
      workDirectory |= name.starts_with("go-build");
    EXPECT_TRUE(workDirectory) << "go build made no work directory in the scratch directory";
  }
  // Whatever was interrupted: nothing of the build is left.
  void expectBuildGone() const {
    EXPECT_EQ(processesTagged(tag_), std::vector<pid_t>{}) << "processes of the build are still running";
    EXPECT_EQ(listDirectory(output_), std::vector<std::string>{"hello-linux-amd64"});
    expectLauncherIntact();
    expectNothingLeft();
  }

  std::string docker_ = root_ / "docker";
  std::string holder_ = root_ / "go-tool-holder";
  std::string goBuildMarker_ = root_ / "go-build-started";
  std::string saveMarker_ = root_ / "save-started";
  std::string tag_ = root_.path();  // a fresh directory: no other test has it
};

TEST_F(InterruptedBuildTest, TerminationSentToTarvaneAloneDuringARealGoBuild) {
  Started program(argv(false), environment(), root_.path(), root_ / "out", root_ / "err");
  waitForGoBuild();
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
  EXPECT_EQ(program.wait(), 143);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  RecordProperty("milliseconds_to_return_after_sigterm", static_cast<int>(took.count()));
  EXPECT_EQ(lastLine(readFile(root_ / "err")), "interrupted");
  expectBuildGone();
}

TEST_F(InterruptedBuildTest, TerminationSentToTarvaneAloneDuringTheImageSave) {
  Started program(argv(true), environment(), root_.path(), root_ / "out", root_ / "err");
  ASSERT_TRUE(waitForFile(saveMarker_, std::chrono::seconds(300))) << "the save did not start";
  ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
  EXPECT_EQ(program.wait(), 143);
  EXPECT_EQ(lastLine(readFile(root_ / "err")), "interrupted");
  expectBuildGone();
}

// tarvane on a pseudo-terminal of its own, as in a shell window: the
// session leader, in the terminal's foreground process group.
class OnTerminal {
 public:
  OnTerminal(const std::vector<std::string>& argv, const Environment& overrides, const std::string& directory) {
    ExecWords words(argv, overrides);
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      for (int number : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) signal(number, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (chdir(directory.c_str()) != 0) _exit(126);
      execve(words.argv()[0], words.argv(), words.envp());
      _exit(127);
    }
    close(slave);
  }
  ~OnTerminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;

  // Reads what the terminal shows for a moment, so that writers never block.
  void drain(std::chrono::milliseconds moment) {
    pollfd readable = {master_, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(moment.count())) <= 0) return;
    char bytes[4096];
    ssize_t n = read(master_, bytes, sizeof bytes);
    if (n > 0) shown_.append(bytes, static_cast<std::size_t>(n));
  }
  // Types the terminal's interrupt character: the terminal itself sends
  // SIGINT to its foreground process group.
  void typeInterrupt() {
    termios settings = {};
    ASSERT_EQ(tcgetattr(master_, &settings), 0);
    ASSERT_EQ(write(master_, &settings.c_cc[VINTR], 1), 1);
  }
  // The exit status, 128 + N when killed by signal N; -1 after `limit`.
  int wait(std::chrono::seconds limit = std::chrono::seconds(120)) {
    auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) return -1;
      drain(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& shown() const { return shown_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string shown_;
};

TEST_F(InterruptedBuildTest, CtrlCTypedOnATerminalDuringARealGoBuild) {
  OnTerminal program(argv(false), environment(), root_.path());
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (!pathExists(goBuildMarker_) && std::chrono::steady_clock::now() < until) {
    program.drain(std::chrono::milliseconds(20));
  }
  waitForGoBuild();
  program.typeInterrupt();
  EXPECT_EQ(program.wait(), 130) << program.shown();
  EXPECT_NE(program.shown().find("interrupted"), std::string::npos) << program.shown();
  expectBuildGone();
}

}  // namespace
}  // namespace tarvane
