// Launchers built by the real tarvane (real make, the real Go toolchain with
// an offline module proxy) and then run: against a stand-in Docker program
// that records what it is asked, on pseudo-terminals, against real Podman,
// and under Wine for the Windows build.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/go_env.h"
#include "testsupport/launchers.h"
#include "testsupport/podman_env.h"
#include "testsupport/skip.h"
#include "testsupport/standins.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// The Docker stand-in (testsupport/standins/recording_docker.sh): records
// every call in STANDIN_LOG as N.args, N.cwd, N.input and N.terminals; writes
// a line to each output stream and ends with the status that
// STANDIN_<COMMAND>_STATUS gives. "save" writes savedArchive(IMAGE).
// STANDIN_VANISH makes "image inspect" remove the program itself.
std::string savedArchive(const std::string& image) { return "archive of " + image + "\n" + std::string("\0\1\377", 3); }

std::string writeStandIn(const std::string& directory, const std::string& name = "docker") {
  std::string path = directory + "/" + name;
  testing::installStandIn("recording_docker.sh", path);
  return path;
}

struct Call {
  std::vector<std::string> args;
  std::string cwd;
  std::string input;
  std::string terminals;
};

std::vector<Call> recordedCalls(const std::string& log) {
  std::vector<Call> calls;
  for (int n = 1; pathExists(log + "/" + std::to_string(n) + ".args"); ++n) {
    std::string base = log + "/" + std::to_string(n);
    Call call;
    std::string args = readFile(base + ".args");
    for (std::size_t start = 0, end; (end = args.find('\0', start)) != std::string::npos; start = end + 1) {
      call.args.push_back(args.substr(start, end - start));
    }
    call.cwd = readFile(base + ".cwd");
    if (!call.cwd.empty() && call.cwd.back() == '\n') call.cwd.pop_back();
    if (pathExists(base + ".input")) call.input = readFile(base + ".input");
    call.terminals = readFile(base + ".terminals");
    calls.push_back(call);
  }
  return calls;
}

std::vector<std::string> commands(const std::vector<Call>& calls) {
  std::vector<std::string> names;
  for (const Call& call : calls) {
    std::string name = call.args.empty() ? "" : call.args[0];
    if (name == "image" && call.args.size() > 1) name += " " + call.args[1];
    names.push_back(name);
  }
  return names;
}

std::string gunzip(const std::string& bytes) {
  RunOptions options;
  options.input = bytes;
  RunResult result = runProgram({"gzip", "-dc"}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

constexpr char kImage[] = "example.org/app:1";

// Launchers for the stand-in. Each is built on first use and kept for the
// suite: under CTest every test runs in a process of its own, which then
// builds only the launchers it uses.
class LauncherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suite_ = std::make_unique<TempDir>("launcher-test");
    std::string tools = *suite_ / "tools";
    mkdir(tools.c_str(), 0755);
    standIn_ = writeStandIn(tools);
  }

  static void TearDownTestSuite() {
    full_.reset();
    plain_.reset();
    embedding_.reset();
    suite_.reset();
  }

  static const Launcher& full() {
    if (!full_) {
      full_ = std::make_unique<Launcher>(buildLauncher(
          *suite_ / "dist", "full", "linux/amd64",
          {"--image", kImage, "-e", "A", "-e", "B=1", "-v", "/data:/data", "-v", "/a b:/c", "--workdir", "/src"}));
    }
    return *full_;
  }

  static const Launcher& plain() {
    if (!plain_)
      plain_ = std::make_unique<Launcher>(buildLauncher(*suite_ / "dist", "plain", "linux/amd64", {"--image", kImage}));
    return *plain_;
  }

  // Built with the stand-in's "save" as the image archive.
  static const Launcher& embedding() {
    if (!embedding_) {
      std::string saveLog = *suite_ / "save-log";
      mkdir(saveLog.c_str(), 0755);
      embedding_ = std::make_unique<Launcher>(buildLauncher(*suite_ / "dist", "embedding", "linux/amd64",
                                                            {"--image", kImage, "--embed"},
                                                            {{"DOCKER", standIn_}, {"STANDIN_LOG", saveLog}}));
    }
    return *embedding_;
  }

  // Runs a launcher in the test's working directory with DOCKER naming
  // the stand-in, plus `environment`.
  RunResult launch(const Launcher& launcher, const std::vector<std::string>& args,
                   const Environment& environment = {}) {
    std::vector<std::string> argv = {launcher.path};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.directory = work_.path();
    options.environment = {{"DOCKER", standIn_}, {"STANDIN_LOG", log_.path()}};
    for (const auto& [variable, value] : environment) options.environment[variable] = value;
    return runProgram(argv, options);
  }

  std::vector<Call> calls() const { return recordedCalls(log_.path()); }

  static std::unique_ptr<TempDir> suite_;
  static std::string standIn_;
  static std::unique_ptr<Launcher> full_, plain_, embedding_;
  TempDir log_{"launcher-log"};
  TempDir work_{"launcher-work"};
};

std::unique_ptr<TempDir> LauncherTest::suite_;
std::string LauncherTest::standIn_;
std::unique_ptr<Launcher> LauncherTest::full_, LauncherTest::plain_, LauncherTest::embedding_;

TEST_F(LauncherTest, MissingImageIsPulledThenTheContainerRunsWithEveryOptionInOrder) {
  ASSERT_BUILT(full());
  RunResult result = launch(full(), {"ls", "-la /tmp"}, {{"STANDIN_INSPECT_STATUS", "1"}});

  EXPECT_EQ(result.status, 0) << result.err;
  // The image check's output is discarded; pull and run write to the launcher's
  // own streams, between its messages.
  EXPECT_EQ(result.out,
            "Starting container execution...\n"
            "Checking if image exists locally...\n"
            "Image not found locally, pulling...\n"
            "pull output\n"
            "Executing container with arguments: [ls -la /tmp]\n"
            "Executing Docker command: docker run --rm -e A -e B=1 -v /data:/data -v /a b:/c -w /src -v " +
                work_.path() +
                ":/src example.org/app:1 ls -la /tmp\n"
                "run output\n");
  EXPECT_EQ(result.err, "pull error\nrun error\n");

  std::vector<Call> made = calls();
  ASSERT_EQ(made.size(), 3u);
  EXPECT_THAT(made[0].args, ElementsAre("image", "inspect", kImage));
  EXPECT_THAT(made[1].args, ElementsAre("pull", kImage));
  // "-la /tmp" stays one argument; the current directory is mounted at the
  // working directory.
  EXPECT_THAT(made[2].args, ElementsAre("run", "--rm", "-e", "A", "-e", "B=1", "-v", "/data:/data", "-v", "/a b:/c",
                                        "-w", "/src", "-v", work_.path() + ":/src", kImage, "ls", "-la /tmp"));
  for (const Call& call : made) {
    EXPECT_EQ(call.cwd, work_.path());
    EXPECT_EQ(call.input, "");
  }
}

TEST_F(LauncherTest, PresentImageIsNeitherPulledNorLoaded) {
  for (const Launcher* launcher : {&full(), &embedding()}) {
    ASSERT_BUILT(*launcher);
    TempDir log("launcher-log");
    RunResult result = launch(*launcher, {"true"}, {{"STANDIN_LOG", log.path()}});
    EXPECT_EQ(result.status, 0) << launcher->path << "\n" << result.err;
    EXPECT_THAT(result.out, Not(HasSubstr("Image not found locally")));
    EXPECT_THAT(result.out, Not(HasSubstr("image output")));
    EXPECT_THAT(result.err, Not(HasSubstr("image error")));
    EXPECT_THAT(commands(recordedCalls(log.path())), ElementsAre("image inspect", "run")) << launcher->path;
  }
}

TEST_F(LauncherTest, WithoutArgumentsOrWorkdirTheImageEndsTheVector) {
  ASSERT_BUILT(plain());
  RunResult result = launch(plain(), {});

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "Starting container execution...\n"
            "Checking if image exists locally...\n"
            "Executing container with arguments: []\n"
            "Executing Docker command: docker run --rm example.org/app:1\n"
            "run output\n");
  std::vector<Call> made = calls();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_THAT(made[1].args, ElementsAre("run", "--rm", kImage));
}

TEST_F(LauncherTest, MissingImageIsLoadedFromTheEmbeddedArchive) {
  ASSERT_BUILT(embedding());
  RunResult result = launch(embedding(), {"x"}, {{"STANDIN_INSPECT_STATUS", "1"}});

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "Starting container execution...\n"
            "Checking if image exists locally...\n"
            "Image not found locally, pulling...\n"
            "load output\n"
            "Executing container with arguments: [x]\n"
            "Executing Docker command: docker run --rm example.org/app:1 x\n"
            "run output\n");
  EXPECT_EQ(result.err, "load error\nrun error\n");
  std::vector<Call> made = calls();
  ASSERT_EQ(made.size(), 3u);
  EXPECT_THAT(made[1].args, ElementsAre("load"));
  // What "load" read is the gzip-compressed output of the build's save.
  ASSERT_EQ(made[1].input.substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(gunzip(made[1].input), savedArchive(kImage));
  EXPECT_THAT(made[2].args, ElementsAre("run", "--rm", kImage, "x"));
}

TEST_F(LauncherTest, EmptyDockerVariableMeansDockerOnThePath) {
  ASSERT_BUILT(plain());
  TempDir bin("launcher-bin");
  writeStandIn(bin.path());
  RunResult result = launch(plain(), {"a"}, {{"DOCKER", ""}, {"PATH", bin.path()}});

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("Executing Docker command: docker run --rm example.org/app:1 a\n"));
  EXPECT_THAT(commands(calls()), ElementsAre("image inspect", "run"));
}

TEST_F(LauncherTest, FailuresEndTheLauncherWithStatusOne) {
  TempDir empty("launcher-empty");
  std::string missing = empty / "no-such-docker";
  struct Case {
    const char* what;
    const Launcher& launcher;
    Environment environment;
    std::string error;  // the last line of standard error
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"pull fails",
       full(),
       {{"STANDIN_INSPECT_STATUS", "1"}, {"STANDIN_PULL_STATUS", "7"}},
       "Error: failed to pull image: exit status 7\n",
       {"image inspect", "pull"}},
      {"load fails",
       embedding(),
       {{"STANDIN_INSPECT_STATUS", "1"}, {"STANDIN_LOAD_STATUS", "6"}},
       "Error: failed to load image: exit status 6\n",
       {"image inspect", "load"}},
      {"container exits with 3",
       plain(),
       {{"STANDIN_RUN_STATUS", "3"}},
       "Error: exit status 3\n",
       {"image inspect", "run"}},
      {"Docker tool missing, pulling",
       full(),
       {{"DOCKER", missing}},
       "Error: failed to pull image: fork/exec " + missing + ": no such file or directory\n",
       {}},
      {"Docker tool missing, loading",
       embedding(),
       {{"DOCKER", missing}},
       "Error: failed to load image: fork/exec " + missing + ": no such file or directory\n",
       {}},
      {"no docker on the path",
       plain(),
       {{"DOCKER", std::nullopt}, {"PATH", empty.path()}},
       "Error: failed to pull image: exec: \"docker\": executable file not found in $PATH\n",
       {}},
  };
  for (const Case& c : cases) {
    ASSERT_BUILT(c.launcher);
    TempDir log("launcher-log");
    Environment environment = c.environment;
    environment["STANDIN_LOG"] = log.path();
    RunResult result = launch(c.launcher, {"a"}, environment);

    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_THAT(result.err, EndsWith(c.error)) << c.what;
    EXPECT_EQ(commands(recordedCalls(log.path())), c.calls) << c.what;
    // A failed pull or load never goes on to the container.
    if (c.calls.empty() || c.calls.back() != "run") {
      EXPECT_THAT(result.out, HasSubstr("Image not found locally, pulling...\n")) << c.what;
      EXPECT_THAT(result.out, Not(HasSubstr("Executing container"))) << c.what;
    }
  }
}

TEST_F(LauncherTest, RunReportsTheStartErrorOfAMissingDockerTool) {
  ASSERT_BUILT(plain());
  // The stand-in answers the image check and then removes itself.
  TempDir bin("launcher-bin");
  std::string vanishing = writeStandIn(bin.path());
  RunResult result = launch(plain(), {"a"}, {{"DOCKER", vanishing}, {"STANDIN_VANISH", "1"}});

  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.out, HasSubstr("Executing Docker command: docker run --rm example.org/app:1 a\n"));
  EXPECT_EQ(result.err, "Error: fork/exec " + vanishing + ": no such file or directory\n");
  EXPECT_THAT(commands(calls()), ElementsAre("image inspect"));
}

// Standard input and output each a terminal or something else, as a user's
// shell would start the launcher.
TEST_F(LauncherTest, TerminalFlagsFollowBothStandardStreams) {
  ASSERT_BUILT(plain());
  std::string file = work_ / "input.txt";
  writeFile(file, "file data\n");
  struct Case {
    const char* what;
    Stream in;
    Stream out;
    std::vector<std::string> flags;
    std::string terminals;  // what the container's side sees as a terminal
    std::string received;   // the bytes that reach the container's input
  };
  const std::vector<Case> cases = {
      {"terminal in, terminal out", Stream::terminal(), Stream::terminal(), {"-it"}, "in\nout\n", ""},
      {"terminal in, pipe out", Stream::terminal(), Stream::pipe(), {}, "in\n", ""},
      {"pipe in, terminal out", Stream::pipe(), Stream::terminal(), {"-i"}, "out\n", "piped data\n"},
      {"pipe in, pipe out", Stream::pipe(), Stream::pipe(), {"-i"}, "", "piped data\n"},
      {"socket in, terminal out", Stream::socket(), Stream::terminal(), {"-i"}, "out\n", "piped data\n"},
      {"socket in, pipe out", Stream::socket(), Stream::pipe(), {"-i"}, "", "piped data\n"},
      {"file in, terminal out", Stream::file(file), Stream::terminal(), {"-i"}, "out\n", "file data\n"},
      {"file in, pipe out", Stream::file(file), Stream::pipe(), {"-i"}, "", "file data\n"},
      {"null device in, terminal out", Stream::null(), Stream::terminal(), {"-t"}, "out\n", ""},
      {"null device in, pipe out", Stream::null(), Stream::pipe(), {}, "", ""},
  };
  for (const Case& c : cases) {
    TempDir log("launcher-log");
    RunOptions options;
    options.directory = work_.path();
    options.environment = {{"DOCKER", standIn_}, {"STANDIN_LOG", log.path()}};
    options.in = c.in;
    options.out = c.out;
    if (c.in.kind == Stream::Kind::Pipe || c.in.kind == Stream::Kind::Socket) options.input = "piped data\n";
    RunResult result = runProgram({plain().path, "sort"}, options);
    EXPECT_EQ(result.status, 0) << c.what << "\n" << result.err;

    std::vector<std::string> vector = {"run", "--rm"};
    vector.insert(vector.end(), c.flags.begin(), c.flags.end());
    vector.insert(vector.end(), {kImage, "sort"});
    std::string printed = "Executing Docker command: docker";
    for (const std::string& arg : vector) printed += " " + arg;
    std::string shown = c.out.kind == Stream::Kind::Terminal ? result.terminal : result.out;
    std::erase(shown, '\r');
    EXPECT_THAT(shown, HasSubstr(printed + "\n")) << c.what;

    std::vector<Call> made = recordedCalls(log.path());
    ASSERT_EQ(commands(made), (std::vector<std::string>{"image inspect", "run"})) << c.what;
    EXPECT_EQ(made[1].args, vector) << c.what;
    EXPECT_EQ(made[1].terminals, c.terminals) << c.what;
    EXPECT_EQ(made[1].input, c.received) << c.what;
  }
}

// Termination requests while a Docker command runs, seen by a stand-in that
// records each signal with its sender (tests/signal_standin.cpp). Each
// request reaches the Docker tool once; the launcher waits for the tool (its
// error carries the tool's status), starts no further command and ends with 1.
TEST_F(LauncherTest, TerminationRequestsReachTheRunningDockerToolOnce) {
  enum class CtrlC {
    No,
    // On a terminal that is the launcher's input and output, with the tool
    // in the terminal's foreground process group, as a shell starts them.
    ToTheGroup,
    // On a terminal that is the launcher's input, with the tool in a process
    // group of its own: whatever signal reaches the tool came from the
    // launcher.
    ToTheLauncherAlone,
  };
  struct Case {
    const char* what;
    const Launcher& launcher;
    std::string waitIn;                // the Docker command that runs meanwhile
    CtrlC ctrlC;                       // typed on the terminal first
    std::vector<int> sent;             // then sent to the launcher alone, in order
    std::vector<int> ignored;          // ignored from the launcher's start, as under nohup
    std::vector<std::string> signals;  // what reached the Docker tool, in order
    std::string error;                 // the launcher's last line on standard error
  };
  const std::vector<Case> cases = {
      {"SIGTERM", plain(), "run", CtrlC::No, {SIGTERM}, {}, {"TERM from launcher"}, "Error: exit status 143"},
      {"SIGHUP", plain(), "run", CtrlC::No, {SIGHUP}, {}, {"HUP from launcher"}, "Error: exit status 129"},
      {"SIGINT without a terminal",
       plain(),
       "run",
       CtrlC::No,
       {SIGINT},
       {},
       {"INT from launcher"},
       "Error: exit status 130"},
      // The launcher lives on after Ctrl-C, which is not passed on twice.
      {"Ctrl-C to the group",
       plain(),
       "run",
       CtrlC::ToTheGroup,
       {SIGTERM},
       {},
       {"INT from terminal", "TERM from launcher"},
       "Error: exit status 143"},
      {"Ctrl-C to the launcher",
       plain(),
       "run",
       CtrlC::ToTheLauncherAlone,
       {SIGTERM},
       {},
       {"TERM from launcher"},
       "Error: exit status 143"},
      {"SIGHUP ignored",
       plain(),
       "run",
       CtrlC::No,
       {SIGHUP, SIGTERM},
       {SIGHUP},
       {"TERM from launcher"},
       "Error: exit status 143"},
      {"SIGTERM during the image check",
       plain(),
       "image",
       CtrlC::No,
       {SIGTERM},
       {},
       {"TERM from launcher"},
       "Error: failed to pull image: not started after signal: terminated"},
      {"SIGTERM during the pull",
       plain(),
       "pull",
       CtrlC::No,
       {SIGTERM},
       {},
       {"TERM from launcher"},
       "Error: failed to pull image: exit status 143"},
      {"SIGTERM during the load",
       embedding(),
       "load",
       CtrlC::No,
       {SIGTERM},
       {},
       {"TERM from launcher"},
       "Error: failed to load image: exit status 143"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_BUILT(c.launcher);
    TempDir log("launcher-log");
    RunOptions options;
    options.directory = work_.path();
    options.environment = {{"DOCKER", SIGNAL_STANDIN}, {"STANDIN_LOG", log.path()}, {"STANDIN_WAIT_IN", c.waitIn}};
    if (c.waitIn == "pull" || c.waitIn == "load") options.environment["STANDIN_INSPECT_STATUS"] = "1";
    if (c.ctrlC == CtrlC::ToTheLauncherAlone) options.environment["STANDIN_OWN_GROUP"] = "1";
    options.ignoredSignals = c.ignored;
    if (c.ctrlC != CtrlC::No) options.in = Stream::terminal();
    if (c.ctrlC == CtrlC::ToTheGroup) options.out = Stream::terminal();
    Child launcher({c.launcher.path}, options);

    ASSERT_TRUE(waitForPath(log / "ready")) << "the Docker command did not start";
    // The Docker tool is the launcher's own child.
    EXPECT_EQ(readFile(log / "ready"), std::to_string(launcher.pid()) + "\n");
    if (c.ctrlC != CtrlC::No) {
      launcher.typeOnTerminal("\x03");
      // The terminal echoes "^C" after it has signalled its foreground
      // group: the signal is then pending in each of its processes.
      ASSERT_TRUE(launcher.waitForTerminal("^C")) << "the terminal did not echo Ctrl-C";
    }
    for (int number : c.sent) launcher.signal(number);
    RunResult result = launcher.wait();

    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(lastLine(result.err), c.error);
    EXPECT_EQ(pathExists(log / "signals") ? lines(readFile(log / "signals")) : std::vector<std::string>{}, c.signals);
    // Nothing after the interrupted command.
    std::vector<std::string> commands = {"image inspect"};
    if (c.waitIn != "image") commands.push_back(c.waitIn);
    EXPECT_EQ(lines(readFile(log / "commands")), commands);
  }
}

// Real Podman: an image that the launcher loads from its own archive, the
// pulling variant with the image present, and the save of a missing image.
class PodmanLauncherTest : public ::testing::Test {
 protected:
  // Names of the local test image that only one test each uses, so that
  // removing one disturbs no other test of the shared Podman store, even
  // when CTest runs them at the same time.
  static constexpr char kLoaded[] = "localhost/tarvane-launcher-loaded:1";
  static constexpr char kPresent[] = "localhost/tarvane-launcher-present:1";

  static void SetUpTestSuite() {
    podman_ = podmanEnvironment();
    if (podman_) suite_ = std::make_unique<TempDir>("podman-launcher-test");
  }

  static void TearDownTestSuite() {
    embedding_.reset();
    pulling_.reset();
    failedSave_.reset();
    suite_.reset();
  }

  // Built on first use, with the real "podman save" for the archive.
  static const Launcher& embedding() {
    if (!embedding_) {
      tag(kLoaded);
      embedding_ =
          std::make_unique<Launcher>(buildLauncher(*suite_ / "dist", "embedding", "linux/amd64",
                                                   {"--image", kLoaded, "--embed", "-e", "GREETING", "-e",
                                                    "MODE=embedded", "-v", *suite_ / "volume" + ":/mnt", "-w", "/work"},
                                                   buildEnvironment()));
    }
    return *embedding_;
  }

  static const Launcher& pulling() {
    if (!pulling_) {
      tag(kPresent);
      pulling_ = std::make_unique<Launcher>(
          buildLauncher(*suite_ / "dist", "pulling", "linux/amd64", {"--image", kPresent}, buildEnvironment()));
    }
    return *pulling_;
  }

  // The embedding build of an image that does not exist.
  static const Launcher& failedSave() {
    if (!failedSave_) {
      failedSave_ = std::make_unique<Launcher>(
          buildLauncher(*suite_ / "failed", "failed", "linux/amd64",
                        {"--image", "localhost/tarvane-no-such-image:1", "--embed"}, buildEnvironment()));
    }
    return *failedSave_;
  }

  static void tag(const std::string& name) {
    RunOptions options;
    options.environment = *podman_;
    RunResult tagged = runProgram({"podman", "tag", "localhost/tarvane-test:1", name}, options);
    if (tagged.status != 0) throw std::runtime_error("podman tag: " + tagged.err);
  }

  static Environment buildEnvironment() {
    Environment environment = *podman_;
    environment["DOCKER"] = "podman";
    return environment;
  }

  void SetUp() override {
    if (!podman_) MISSING_REAL_PART("podman is not installed");
  }

  RunResult launch(const Launcher& launcher, const std::vector<std::string>& args, const std::string& directory,
                   const Environment& environment = {}) {
    std::vector<std::string> argv = {launcher.path};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.directory = directory;
    options.environment = *podman_;
    options.environment["DOCKER"] = dockerPodmanScript();
    for (const auto& [variable, value] : environment) options.environment[variable] = value;
    return runProgram(argv, options);
  }

  bool imageExists(const std::string& image) {
    RunOptions options;
    options.environment = *podman_;
    return runProgram({"podman", "image", "exists", image}, options).status == 0;
  }

  static std::optional<Environment> podman_;
  static std::unique_ptr<TempDir> suite_;
  static std::unique_ptr<Launcher> embedding_, pulling_, failedSave_;
};

std::optional<Environment> PodmanLauncherTest::podman_;
std::unique_ptr<TempDir> PodmanLauncherTest::suite_;
std::unique_ptr<Launcher> PodmanLauncherTest::embedding_, PodmanLauncherTest::pulling_, PodmanLauncherTest::failedSave_;

TEST_F(PodmanLauncherTest, MissingImageIsLoadedFromTheLaunchersOwnArchiveAndRun) {
  ASSERT_BUILT(embedding());
  std::string volume = *suite_ / "volume";
  mkdir(volume.c_str(), 0755);
  writeFile(volume + "/in-volume.txt", "from the volume\n");
  TempDir work("podman-work");
  writeFile(work / "in-workdir.txt", "from the working directory\n");
  RunOptions podman;
  podman.environment = *podman_;
  RunResult removed = runProgram({"podman", "rmi", kLoaded}, podman);
  ASSERT_EQ(removed.status, 0) << removed.err;
  ASSERT_FALSE(imageExists(kLoaded));

  RunResult result =
      launch(embedding(), {"sh", "-c", "echo \"$GREETING $MODE\"; pwd; cat /mnt/in-volume.txt in-workdir.txt"},
             work.path(), {{"GREETING", "hello"}});

  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("Image not found locally, pulling...\n"));
  EXPECT_THAT(result.out, HasSubstr("Loaded image: " + std::string(kLoaded) + "\n"));
  // What the container printed: its environment, working directory and
  // both mounts.
  EXPECT_THAT(result.out, EndsWith("hello embedded\n/work\nfrom the volume\nfrom the working directory\n"));
  EXPECT_TRUE(imageExists(kLoaded));
}

TEST_F(PodmanLauncherTest, PresentImageRunsWithoutPulling) {
  ASSERT_BUILT(pulling());
  ASSERT_TRUE(imageExists(kPresent));
  TempDir work("podman-work");
  // No registry is reachable: a pull would fail the launcher.
  RunResult result = launch(pulling(), {"echo", "two words", "three"}, work.path());

  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out,
            "Starting container execution...\n"
            "Checking if image exists locally...\n"
            "Executing container with arguments: [echo two words three]\n"
            "Executing Docker command: docker run --rm localhost/tarvane-launcher-present:1 echo two words three\n"
            "two words three\n");

  RunResult failed = launch(pulling(), {"sh", "-c", "exit 3"}, work.path());
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "Error: exit status 3\n");
}

TEST_F(PodmanLauncherTest, SaveOfAMissingImageStopsTheBuild) {
  const Launcher& failed = failedSave();

  // make ends with 2 when a recipe line fails.
  EXPECT_EQ(failed.build.status, 2) << failed.build.err;
  EXPECT_EQ(lastLine(failed.build.err), "exit status 2");
  EXPECT_THAT(failed.build.err, HasSubstr("localhost/tarvane-no-such-image:1"));
  EXPECT_FALSE(pathExists(failed.path)) << failed.build.out << failed.build.err;
  EXPECT_TRUE(listDirectory(*suite_ / "failed").empty());
}

// The Windows build under Wine, with a Windows stand-in "docker.exe" that
// prints its name and arguments.
const char kWindowsStandIn[] = R"(package main

import (
	"fmt"
	"os"
	"path/filepath"
)

func main() {
	fmt.Printf("%s %q\n", filepath.Base(os.Args[0]), os.Args[1:])
}
)";

// The Windows form of a path on the Unix side: Wine's drive Z: is "/".
std::string windowsPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

class WineLauncherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!onPath("wine")) return;
    suite_ = std::make_unique<TempDir>("wine-launcher-test");
    windows_ = std::make_unique<Launcher>(
        buildLauncher(*suite_ / "dist", "hello", "windows/amd64", {"--image", kImage, "--workdir", "/src"}));

    std::string source = *suite_ / "standin";
    mkdir(source.c_str(), 0755);
    writeFile(source + "/main.go", kWindowsStandIn);
    writeFile(source + "/go.mod", "module standin\n\ngo 1.19\n");
    RunOptions options;
    options.directory = source;
    options.environment = goOfflineEnvironment();
    options.environment["GOOS"] = "windows";
    options.environment["GOARCH"] = "amd64";
    RunResult built = runProgram({"go", "build", "-o", *suite_ / "bin/docker.exe", "."}, options);
    if (built.status != 0) throw std::runtime_error("go build of the docker.exe stand-in: " + built.err);
  }

  static void TearDownTestSuite() {
    windows_.reset();
    suite_.reset();
  }

  void SetUp() override {
    if (!suite_) MISSING_REAL_PART("wine is not installed");
  }

  RunResult launch(const std::vector<std::string>& args, const Environment& environment) {
    std::vector<std::string> argv = {"wine", windows_->path};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.directory = work_.path();
    // The prefix is made on the first start (several seconds) and kept in
    // the build directory for later runs.
    options.environment = {
        {"WINEDEBUG", "-all"}, {"WINEPREFIX", buildDirectory() + "/wine-launcher"}, {"DOCKER", std::nullopt}};
    for (const auto& [variable, value] : environment) options.environment[variable] = value;
    return runProgram(argv, options);
  }

  static std::unique_ptr<TempDir> suite_;
  static std::unique_ptr<Launcher> windows_;
  TempDir work_{"wine-work"};
};

std::unique_ptr<TempDir> WineLauncherTest::suite_;
std::unique_ptr<Launcher> WineLauncherTest::windows_;

TEST_F(WineLauncherTest, WindowsLauncherStartsDockerExe) {
  ASSERT_BUILT(*windows_);
  // WINEPATH puts the stand-in's directory on the Windows search path.
  RunResult result = launch({"a", "b c"}, {{"WINEPATH", windowsPath(*suite_ / "bin")}});

  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // The stand-in answered the image check, so nothing was pulled; the
  // current directory is mounted in its Windows form, unchanged.
  std::string cwd = windowsPath(work_.path());
  std::string quoted = cwd;
  for (std::size_t at = 0; (at = quoted.find('\\', at)) != std::string::npos; at += 2) quoted.insert(at, "\\");
  EXPECT_EQ(result.out,
            "Starting container execution...\n"
            "Checking if image exists locally...\n"
            "Executing container with arguments: [a b c]\n"
            "Executing Docker command: docker run --rm -w /src -v " +
                cwd + ":/src example.org/app:1 a b c\n" + "docker.exe [\"run\" \"--rm\" \"-w\" \"/src\" \"-v\" \"" +
                quoted + ":/src\" \"example.org/app:1\" \"a\" \"b c\"]\n");
}

TEST_F(WineLauncherTest, WithoutDockerExeTheErrorNamesIt) {
  ASSERT_BUILT(*windows_);
  RunResult result = launch({"a"}, {});

  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("Image not found locally, pulling...\n"));
  EXPECT_THAT(result.err, EndsWith("Error: failed to pull image: exec: \"docker.exe\": executable file not found "
                                   "in %PATH%\n"));
}

}  // namespace
}  // namespace tarvane::testing
