// Launchers built by the real tarvane (real make, the real Go toolchain with
// an offline module proxy) and then run against a stand-in Docker program
// that records what it is asked, also on pseudo-terminals. The same launchers
// against the real engines: docker_test.cpp, podman_launcher_test.cpp, and
// under Wine for the Windows build, wine_launcher_test.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/go_quote.h"
#include "testsupport/go_env.h"
#include "testsupport/image_archive_fixture.h"
#include "testsupport/launchers.h"
#include "testsupport/skip.h"
#include "testsupport/standins.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// The Docker stand-in (testsupport/standins/recording_docker.sh): records
// every call in STANDIN_LOG as N.args, N.cwd, N.input, N.terminals and
// N.tmpdir; "load" leaves a file in its TMPDIR. It writes
// a line to each output stream and ends with the status that
// STANDIN_<COMMAND>_STATUS gives. "save IMAGE" writes the small archive of
// IMAGE (testing::savedImageTar). STANDIN_VANISH makes "image inspect" remove
// the program itself.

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
  std::string tmpdir;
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
    call.tmpdir = readFile(base + ".tmpdir");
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
  // the stand-in and TMPDIR at tmp_, plus `environment`.
  RunResult launch(const Launcher& launcher, const std::vector<std::string>& args,
                   const Environment& environment = {}) {
    std::vector<std::string> argv = {launcher.path};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.directory = work_.path();
    options.environment = {{"DOCKER", standIn_}, {"STANDIN_LOG", log_.path()}, {"TMPDIR", tmp_.path()}};
    for (const auto& [variable, value] : environment) options.environment[variable] = value;
    return runProgram(argv, options);
  }

  std::vector<Call> calls() const { return recordedCalls(log_.path()); }

  static std::unique_ptr<TempDir> suite_;
  static std::string standIn_;
  static std::unique_ptr<Launcher> full_, plain_, embedding_;
  TempDir log_{"launcher-log"};
  TempDir work_{"launcher-work"};
  TempDir tmp_{"launcher-tmp"};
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

// The current directory is mounted at the working directory. "-v DIR:/src"
// would be split at a ":" of DIR, so such a directory goes by "--mount",
// whose value Docker and Podman read as comma-separated values: a field
// holding "," or '"' is quoted, a '"' doubled.
TEST_F(LauncherTest, TheCurrentDirectoryIsMountedInAFormDockerReadsWhole) {
  ASSERT_BUILT(full());
  struct Case {
    std::string directory;  // made in work_
    std::vector<std::string> mount;
  };
  const std::string base = work_.path();
  const std::vector<Case> cases = {
      {"plain", {"-v", base + "/plain:/src"}},
      {"a,b c", {"-v", base + "/a,b c:/src"}},
      {"a:b", {"--mount", "type=bind,source=" + base + "/a:b,target=/src"}},
      {"a:b,c", {"--mount", "type=bind,\"source=" + base + "/a:b,c\",target=/src"}},
      {"a:\"b\"", {"--mount", "type=bind,\"source=" + base + "/a:\"\"b\"\"\",target=/src"}},
      {"a:b c=d", {"--mount", "type=bind,source=" + base + "/a:b c=d,target=/src"}},
      // A lone carriage return or line feed stays in a quoted field.
      {"a:b\rc\nd", {"--mount", "type=bind,\"source=" + base + "/a:b\rc\nd\",target=/src"}},
      {"b\r\nc", {"-v", base + "/b\r\nc:/src"}},
  };
  for (const Case& c : cases) {
    const std::string directory = base + "/" + c.directory;
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0) << directory;
    TempDir log("launcher-log");
    RunOptions options;
    options.directory = directory;
    options.environment = {{"DOCKER", standIn_}, {"STANDIN_LOG", log.path()}};
    RunResult result = runProgram({full().path, "pwd"}, options);

    EXPECT_EQ(result.status, 0) << c.directory << "\n" << result.err;
    std::vector<Call> made = recordedCalls(log.path());
    ASSERT_EQ(commands(made), (std::vector<std::string>{"image inspect", "run"})) << c.directory;
    std::vector<std::string> vector = {"run", "--rm",        "-e", "A",       "-e", "B=1",
                                       "-v",  "/data:/data", "-v", "/a b:/c", "-w", "/src"};
    vector.insert(vector.end(), c.mount.begin(), c.mount.end());
    vector.insert(vector.end(), {kImage, "pwd"});
    EXPECT_EQ(made[1].args, vector) << c.directory;
  }
}

// Docker takes only UTF-8 paths: for any other it would mount a new, empty
// directory. In the value of --mount, which a path with ":" needs, its CSV
// reader takes a carriage return before a line feed for a line end and
// drops it: it would mount another directory, or fail. The launcher says so
// before any Docker command.
TEST_F(LauncherTest, ADirectoryDockerCannotMountIsRefusedBeforeAnyDockerCommand) {
  ASSERT_BUILT(full());
  struct Case {
    std::string directory;  // made in work_
    std::string error;      // after the quoted path
  };
  const Case cases[] = {
      {"not-utf8-\xff", "cannot be mounted at /src: Docker takes only UTF-8 paths"},
      {"a:b\r\nc",
       "cannot be mounted at /src: in a path holding \":\" Docker reads a carriage return before a line feed as a "
       "line feed"},
  };
  for (const Case& c : cases) {
    const std::string directory = work_ / c.directory;
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    TempDir log("launcher-log");
    RunOptions options;
    options.directory = directory;
    options.environment = {{"DOCKER", standIn_}, {"STANDIN_LOG", log.path()}};
    RunResult result = runProgram({full().path, "pwd"}, options);

    EXPECT_EQ(result.status, 1) << text::quote(c.directory);
    EXPECT_EQ(result.out, "Starting container execution...\n");
    EXPECT_EQ(result.err, "Error: the current directory " + text::quote(directory) + " " + c.error + "\n");
    EXPECT_TRUE(recordedCalls(log.path()).empty()) << text::quote(c.directory);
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

// Only when the image must be loaded the launcher asks the tool what it is:
// Docker's own tool gets the archive gzip-compressed as the build saved it
// (its engine may be remote) and the caller's TMPDIR; any other, Podman 4
// among them, the plain tar, which every engine reads, and a temporary
// directory of the launcher's own, which is gone afterwards with what the
// load left in it.
TEST_F(LauncherTest, MissingImageIsLoadedFromTheEmbeddedArchive) {
  ASSERT_BUILT(embedding());
  struct Case {
    const char* what;
    std::string version;  // what the tool's "--version" says
    bool compressed;      // whether "load" reads the archive as it is carried
  };
  const std::vector<Case> cases = {
      {"Docker 20.10", "Docker version 20.10.24+dfsg1, build 297e128", true},
      {"Docker 26", "Docker version 26.1.5+dfsg1, build a72d7cd", true},
      {"Podman, also behind podman-docker's docker", "podman version 4.3.1", false},
      {"Podman under the name docker", "docker version 5.4.2", false},
      {"a tool that says nothing", "", false},
  };
  for (const Case& c : cases) {
    TempDir log("launcher-log");
    RunResult result =
        launch(embedding(), {"x"},
               {{"STANDIN_INSPECT_STATUS", "1"}, {"STANDIN_VERSION", c.version}, {"STANDIN_LOG", log.path()}});

    EXPECT_EQ(result.status, 0) << c.what << "\n" << result.err;
    // The answer to "--version" is the launcher's alone.
    EXPECT_EQ(result.out,
              "Starting container execution...\n"
              "Checking if image exists locally...\n"
              "Image not found locally, pulling...\n"
              "load output\n"
              "Executing container with arguments: [x]\n"
              "Executing Docker command: docker run --rm example.org/app:1 x\n"
              "run output\n")
        << c.what;
    EXPECT_EQ(result.err, "load error\nrun error\n") << c.what;
    std::vector<Call> made = recordedCalls(log.path());
    ASSERT_EQ(made.size(), 4u) << c.what;
    EXPECT_THAT(made[1].args, ElementsAre("--version")) << c.what;
    EXPECT_THAT(made[2].args, ElementsAre("load")) << c.what;
    // What "load" read is the output of the build's save, gzip-compressed
    // or not.
    if (c.compressed) {
      ASSERT_EQ(made[2].input.substr(0, 2), "\x1f\x8b") << c.what;
      EXPECT_EQ(gunzip(made[2].input), testing::savedImageTar(kImage)) << c.what;
      EXPECT_EQ(made[2].tmpdir, tmp_.path()) << c.what;
      EXPECT_THAT(listDirectory(tmp_.path()), ElementsAre("copy of the archive")) << c.what;
      std::remove((tmp_ / "copy of the archive").c_str());
    } else {
      EXPECT_EQ(made[2].input, testing::savedImageTar(kImage)) << c.what;
      EXPECT_THAT(made[2].tmpdir, MatchesRegex(tmp_.path() + "/launcher-load-[0-9]+")) << c.what;
      EXPECT_THAT(listDirectory(tmp_.path()), ElementsAre()) << c.what;
    }
    for (std::size_t call : {0u, 1u, 3u}) EXPECT_EQ(made[call].tmpdir, tmp_.path()) << c.what << ", call " << call;
    EXPECT_THAT(made[3].args, ElementsAre("run", "--rm", kImage, "x")) << c.what;
  }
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
       {"image inspect", "--version", "load"}},
      {"load fails, Podman",
       embedding(),
       {{"STANDIN_INSPECT_STATUS", "1"}, {"STANDIN_LOAD_STATUS", "6"}, {"STANDIN_VERSION", "podman version 4.3.1"}},
       "Error: failed to load image: exit status 6\n",
       {"image inspect", "--version", "load"}},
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
    // The load's own temporary directory goes also when the load fails.
    for (const std::string& name : listDirectory(tmp_.path())) {
      EXPECT_THAT(name, Not(StartsWith("launcher-load-"))) << c.what;
    }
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
      // What is typed reaches the container (-i), though not as a terminal.
      {"terminal in, pipe out", Stream::terminal(), Stream::pipe(), {"-i"}, "in\n", ""},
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
// error carries the tool's status), starts no further command and ends with
// 1; an interrupted load leaves nothing in the temporary directory.
TEST_F(LauncherTest, TerminationRequestsReachTheRunningDockerToolOnce) {
  enum class CtrlC {
    No,
    // On a terminal that is the launcher's input, with the tool in the
    // terminal's foreground process group, as a shell starts them. (With the
    // output on the terminal too the tool runs with "-it", and the real one
    // makes the terminal raw: then no key makes a signal.)
    ToTheGroup,
    // On a terminal that is the launcher's input, with the tool in a process
    // group of its own: whatever signal reaches the tool came from the
    // launcher.
    ToTheLauncherAlone,
    // Nothing typed on a terminal that is the launcher's input and output:
    // the tool runs with "-it", and the real one puts the terminal in raw
    // mode, where no key makes a signal. One that comes was sent.
    NoneOnARawTerminal,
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
      {"SIGINT sent on a raw terminal",
       plain(),
       "run",
       CtrlC::NoneOnARawTerminal,
       {SIGINT},
       {},
       {"INT from launcher"},
       "Error: exit status 130"},
      {"SIGQUIT sent on a raw terminal",
       plain(),
       "run",
       CtrlC::NoneOnARawTerminal,
       {SIGQUIT},
       {},
       {"QUIT from launcher"},
       "Error: exit status 131"},
      {"SIGQUIT without a terminal",
       plain(),
       "run",
       CtrlC::No,
       {SIGQUIT},
       {},
       {"QUIT from launcher"},
       "Error: exit status 131"},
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
    TempDir log("launcher-log"), tmp("launcher-tmp");
    RunOptions options;
    options.directory = work_.path();
    options.environment = {
        {"DOCKER", SIGNAL_STANDIN}, {"STANDIN_LOG", log.path()}, {"STANDIN_WAIT_IN", c.waitIn}, {"TMPDIR", tmp.path()}};
    if (c.waitIn == "pull" || c.waitIn == "load") options.environment["STANDIN_INSPECT_STATUS"] = "1";
    if (c.ctrlC == CtrlC::ToTheLauncherAlone) options.environment["STANDIN_OWN_GROUP"] = "1";
    options.ignoredSignals = c.ignored;
    if (c.ctrlC != CtrlC::No) options.in = Stream::terminal();
    if (c.ctrlC == CtrlC::NoneOnARawTerminal) options.out = Stream::terminal();
    Child launcher({c.launcher.path}, options);

    ASSERT_TRUE(waitForPath(log / "ready")) << "the Docker command did not start";
    // The Docker tool is the launcher's own child.
    EXPECT_EQ(readFile(log / "ready"), std::to_string(launcher.pid()) + "\n");
    if (c.ctrlC == CtrlC::ToTheGroup || c.ctrlC == CtrlC::ToTheLauncherAlone) {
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
    if (c.waitIn == "load") commands.push_back("--version");
    if (c.waitIn != "image") commands.push_back(c.waitIn);
    EXPECT_EQ(lines(readFile(log / "commands")), commands);
    // What an interrupted load left in its temporary directory goes with it.
    EXPECT_EQ(listDirectory(tmp.path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tarvane::testing
