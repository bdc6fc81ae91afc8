// The program against an unfriendly outside world: interrupts while the
// build runs, missing tools, a file in the way, a read-only or full
// temporary directory, a failing image save, and two runs at once. Whatever
// happens, no scratch directory is left behind and launchers made earlier
// stay as they were.

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "platform/process/process.h"
#include "testsupport/go_env.h"
#include "testsupport/image_archive_fixture.h"
#include "testsupport/launchers.h"
#include "testsupport/skip.h"
#include "testsupport/standins.h"
#include "testsupport/tarvane_fixture.h"
#include "testsupport/testsupport.h"
#include "testsupport/tmpfs_mount.h"

namespace tarvane {
namespace {

using testing::Child;
using testing::Environment;
using testing::lastLine;
using testing::lines;
using testing::listDirectory;
using testing::pathExists;
using testing::readFile;
using testing::RunOptions;
using testing::runProgram;
using testing::RunResult;
using testing::Stream;
using testing::tarvaneBinary;
using testing::TempDir;
using testing::waitForPath;
using testing::writeFile;

// Each test also has an output directory holding a launcher from an earlier
// run.
class FaultTest : public testing::TarvaneTest {
 protected:
  FaultTest() : TarvaneTest("faults-test") {
    EXPECT_EQ(mkdir(output_.c_str(), 0755), 0);
    writeFile(launcher_, "launcher of an earlier run", 0755);
  }
  void expectLauncherIntact() const { EXPECT_EQ(readFile(launcher_), "launcher of an earlier run"); }
  // An embedding run with the real make and Go, offline, and the docker
  // stand-in `script` as DOCKER, which records its words in `record`.
  RunResult embeddingRun(const std::string& script, const std::string& record) {
    const std::string docker = root_ / "docker";
    testing::installStandIn(script, docker);
    RunOptions run;
    run.environment = testing::goOfflineEnvironment();
    run.environment["DOCKER"] = docker;
    run.environment["DOCKER_RECORD"] = record;
    run.environment["OS"] = std::nullopt;
    std::vector<std::string> embed = command_;
    embed.push_back("--embed");
    return tarvane(embed, run);
  }

  TempDir bin_{"faults-bin"};
  std::string output_ = root_ / "dist";
  std::string launcher_ = output_ + "/hello-linux-amd64";
  std::vector<std::string> command_ = {"--name", "hello", "--image", "alpine:3", "--output", output_};
};

class WhileMakeRunsTest : public FaultTest {
 protected:
  // A make that announces itself, sleeps and writes the launchers, and on an
  // interrupt records it and takes a moment before it exits.
  WhileMakeRunsTest() { testing::installStandIn("sleeping_make.sh", bin_ / "make"); }
  Environment environment(const std::string& marker, const std::string& record) {
    return {{"PATH", bin_.path() + ":/usr/bin:/bin"}, {"TMPDIR", tmp_}, {"MARKER", marker}, {"RECORD", record}};
  }
  // tarvane started in the background, its output going to files: the test
  // signals it while it runs.
  std::unique_ptr<Child> startTarvane(const std::string& tag, Environment env) {
    std::vector<std::string> argv = command_;
    argv.insert(argv.begin(), tarvaneBinary());
    RunOptions options;
    options.directory = root_.path();
    options.environment = std::move(env);
    options.out = Stream::file(root_ / (tag + ".out"));
    options.err = Stream::file(root_ / (tag + ".err"));
    options.timeoutSeconds = 120;
    return std::make_unique<Child>(argv, options);
  }
  std::unique_ptr<Child> start(const std::string& tag, const std::string& sleep = "60") {
    Environment env = environment(root_ / (tag + ".marker"), root_ / (tag + ".record"));
    env["SLEEP"] = sleep;
    return startTarvane(tag, env);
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
    std::unique_ptr<Child> program = start(c.label);
    ASSERT_TRUE(waitForPath(root_ / (std::string(c.label) + ".marker"))) << "make did not start";
    std::string scratch = lines(readFile(root_ / (std::string(c.label) + ".marker"))).at(0);
    ASSERT_TRUE(pathExists(scratch));
    for (int i = 0; i < c.repeat; ++i) kill(c.wholeGroup ? -program->pid() : program->pid(), c.signal);
    EXPECT_EQ(program->wait().status, c.status);
    std::vector<std::string> record = lines(readFile(root_ / (std::string(c.label) + ".record")));
    ASSERT_FALSE(record.empty()) << "make got no signal";
    EXPECT_EQ(record.front(), c.recorded);
    // The program ended only after its child had.
    EXPECT_EQ(record.back(), "done");
    EXPECT_EQ(lastLine(readFile(root_ / (std::string(c.label) + ".err"))), "interrupted");
    EXPECT_FALSE(pathExists(scratch));
    expectNoScratchLeft();
    expectLauncherIntact();
  }
}

TEST_F(WhileMakeRunsTest, AnInterruptBeforeTheBuildStartsNoBuildAndLeavesNothing) {
  // Interrupted right after it starts: while it sets up, creates the
  // scratch directory, renders or starts make. Whichever step it was at, it
  // ends with 130 and leaves nothing.
  for (int round = 0; round < 5; ++round) {
    std::string tag = "early" + std::to_string(round);
    std::unique_ptr<Child> program = start(tag, "0");
    kill(program->pid(), SIGINT);
    int status = program->wait().status;
    // Before the handling is set up, the signal ends the program as usual
    // (killed by SIGINT: 130 too); nothing exists yet at that point.
    EXPECT_EQ(status, 130);
    expectNoScratchLeft();
  }
}

TEST_F(WhileMakeRunsTest, WithoutAnInterruptTheHandlingIsTransparent) {
  std::unique_ptr<Child> program = start("quiet", "0.1");
  EXPECT_EQ(program->wait().status, 0);
  EXPECT_EQ(readFile(root_ / "quiet.record"), "finished\n");
  EXPECT_EQ(readFile(root_ / "quiet.err"), "");
  expectNoScratchLeft();
}

// A build step silent for 7 s: on a terminal, tarvane says in whole lines
// of its own that the build lives; with its output going to files, the
// output is the build's alone, byte for byte.
TEST_F(WhileMakeRunsTest, ASilentStepShowsSignsOfLifeOnlyOnATerminal) {
  for (const bool onTerminal : {true, false}) {
    SCOPED_TRACE(onTerminal ? "terminal" : "files");
    const std::string tag = onTerminal ? "terminal" : "files";
    std::vector<std::string> argv = command_;
    argv.insert(argv.begin(), tarvaneBinary());
    RunOptions options;
    options.directory = root_.path();
    options.environment = environment(root_ / (tag + ".marker"), root_ / (tag + ".record"));
    options.environment["SLEEP"] = "7";
    if (onTerminal) options.in = options.out = options.err = Stream::terminal();
    options.timeoutSeconds = 120;
    const RunResult result = testing::runProgram(argv, options);
    EXPECT_EQ(result.status, 0) << result.terminal << result.err;
    EXPECT_EQ(readFile(root_ / (tag + ".record")), "finished\n");
    if (onTerminal) {
      // Each line whole, from the start of a line; the count depends on how
      // long the run takes beside the 7 s, the first comes at 5 s.
      const std::regex line("tarvane: still preparing the Go module, [0-9]+ s\r\n");
      const auto count = std::distance(std::sregex_iterator(result.terminal.begin(), result.terminal.end(), line),
                                       std::sregex_iterator());
      EXPECT_GE(count, 1) << result.terminal;
      EXPECT_TRUE(
          std::regex_match(result.terminal, std::regex("(tarvane: still preparing the Go module, [0-9]+ s\r\n)+")))
          << result.terminal;
    } else {
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "");
    }
  }
  expectNoScratchLeft();
}

TEST_F(WhileMakeRunsTest, TwoRunsWithTheSameNameAtOnceUseTwoScratchDirectories) {
  // This make holds its run until the test lets both go.
  testing::installStandIn("holding_make.sh", bin_ / "make");
  std::unique_ptr<Child> runs[2];
  for (int i = 0; i < 2; ++i) {
    std::string tag = "run" + std::to_string(i);
    Environment env = environment(root_ / (tag + ".marker"), root_ / (tag + ".record"));
    env["RELEASE"] = root_ / "release";
    runs[i] = startTarvane(tag, env);
  }
  ASSERT_TRUE(waitForPath(root_ / "run0.marker"));
  ASSERT_TRUE(waitForPath(root_ / "run1.marker"));
  EXPECT_NE(readFile(root_ / "run0.marker"), readFile(root_ / "run1.marker"));
  EXPECT_EQ(listDirectory(tmp_).size(), 2u);
  writeFile(root_ / "release", "");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(runs[i]->wait().status, 0) << readFile(root_ / ("run" + std::to_string(i) + ".err"));
    EXPECT_EQ(readFile(root_ / ("run" + std::to_string(i) + ".marker.files")), "Makefile\nmain.go\nshim.go\n");
  }
  expectNoScratchLeft();
}

// Two runs at once into the same launcher paths: the check after make tells
// a launcher written since the run began, not which run wrote it. A second
// run of the same module gives both status 0, each path holding what was
// written last; one of another module fails the run whose launchers it
// replaced. The second run starts from inside the first one's make, after
// the first wrote its launchers, so the order is the same every time.
TEST_F(FaultTest, TwoRunsAtOnceIntoTheSameLauncherPaths) {
  testing::installStandIn("nested_run_make.sh", bin_ / "make");
  const std::string other = root_ / "other-run";
  struct Case {
    std::string otherModule;
    int status;
    std::string err;
  } cases[] = {
      {"example.com/hello", 0, ""},
      {"example.com/other", 1,
       output_ + "/hello-linux-amd64 is a Go program of the module example.com/other, not of example.com/hello: "
                 "another build wrote the launcher's path while this one ran (another run into the same "
                 "directory?)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.otherModule);
    RunOptions options;
    options.environment = testing::Environment{
        {"PATH", bin_.path() + ":/usr/bin:/bin"}, {"TMPDIR", tmp_},        {"TARVANE", tarvaneBinary()},
        {"OTHER_MODULE", c.otherModule},          {"OTHER_RECORD", other}, {"NESTED", std::nullopt}};
    std::vector<std::string> command = command_;
    command.insert(command.end(), {"--module", "example.com/hello", "-t", "linux/amd64"});
    const RunResult result = tarvane(command, options);
    EXPECT_EQ(readFile(other), "status 0\n") << "the second run";
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    expectNoScratchLeft();
  }
}

// Failures that come before the build: each ends the run with the error
// given, leaves no scratch directory and no launcher changed.
TEST_F(FaultTest, MissingMakeOrAFileInTheWayChangesNothing) {
  testing::writeRecordingStandIn(bin_ / "make");
  std::string record = root_ / "record";

  // A missing make is CommandLine.MissingBuildToolFailsWithStatusOne; here
  // only what that one cannot see, having no earlier launcher: it stays.
  RunOptions noMake;
  noMake.environment = {{"PATH", root_ / "nowhere"}, {"RECORD", record}};
  RunResult result = tarvane(command_, noMake);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "exec: \"make\": executable file not found in %PATH%\n");
  expectNoScratchLeft();
  expectLauncherIntact();

  // The output directory named is the earlier launcher itself.
  RunOptions withMake;
  withMake.environment = {{"PATH", bin_.path() + ":/usr/bin:/bin"}, {"RECORD", record}};
  std::vector<std::string> command = {"--name", "hello", "--image", "alpine:3", "--output", launcher_ + "/sub"};
  result = tarvane(command, withMake);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "mkdir " + launcher_ + ": Not a directory\n");
  EXPECT_FALSE(pathExists(record)) << "make was started";
  expectNoScratchLeft();
  expectLauncherIntact();
}

using testing::Mount;

TEST_F(FaultTest, ReadOnlyTemporaryDirectory) {
  // Root writes through permission bits, so only a read-only file system
  // shows the fault.
  std::string readOnly = root_ / "read-only";
  Mount mount(readOnly, "ro,size=64k");
  if (!mount.mounted()) MISSING_REAL_PART("cannot mount a tmpfs here: " + mount.why());
  RunOptions options;
  options.environment = {{"TMPDIR", readOnly}, {"PATH", bin_.path()}};
  RunResult result = tarvane(command_, options);
  EXPECT_EQ(result.status, 1);
  // The message names TMPDIR and the scratch directory: a bare "mkdir
  // /usr/hello…: Permission denied" named neither.
  EXPECT_TRUE(std::regex_match(lastLine(result.err),
                               std::regex("cannot make the scratch directory of the build in TMPDIR \"" + readOnly +
                                          "\": mkdir " + readOnly + "/hello(0|[1-9][0-9]*): Read-only file system")))
      << result.err;
  EXPECT_EQ(listDirectory(readOnly), std::vector<std::string>{});
  expectLauncherIntact();
}

TEST_F(FaultTest, FullDiskWhileRendering) {
  // One page holds the first rendered file; the next one finds no room.
  std::string tiny = root_ / "tiny";
  Mount mount(tiny, "size=4k");
  if (!mount.mounted()) MISSING_REAL_PART("cannot mount a tmpfs here: " + mount.why());
  testing::writeRecordingStandIn(bin_ / "make");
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
  // make starts `go mod init` itself, without a shell, and reports the
  // missing program by name.
  std::vector<std::string> got = lines(result.err);
  ASSERT_EQ(got.size(), 3u) << result.err;
  EXPECT_EQ(got[0], "make: go: No such file or directory");
  EXPECT_TRUE(std::regex_match(got[1], std::regex(R"(make: \*\*\* \[Makefile:[0-9]+: go\.mod\] Error 127)"))) << got[1];
  EXPECT_EQ(got[2], "exit status 2");
  expectNoScratchLeft();
  expectLauncherIntact();

  // The image save fails after go mod tidy, before any launcher is built.
  // How the recipe stops there is
  // RenderedProjectBuild.ImageSaveIsCompressedAndAFailedSaveStopsTheBuild;
  // here what it cannot see, and without an engine: tarvane's status, the
  // tool's own message, the one save asked for, the earlier launcher kept.
  const std::string dockerRecord = root_ / "docker-record";
  result = embeddingRun("missing_image_docker.sh", dockerRecord);
  // make ends with 2 when a recipe line fails, whatever that line's status.
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(lastLine(result.err), "exit status 2");
  EXPECT_NE(result.err.find("docker stand-in: save alpine:3: no such image"), std::string::npos) << result.err;
  EXPECT_EQ(readFile(dockerRecord), "save alpine:3\n");
  EXPECT_EQ(listDirectory(output_), std::vector<std::string>{"hello-linux-amd64"});
  expectNoScratchLeft();
  expectLauncherIntact();
}

// A DOCKER that ends with 0 without saving the image: the real make and Go
// build the launcher around the tar of one file it wrote, and the check of
// the archive after the build fails the run. Every way of failing that check
// is ArchiveCheck.SaysWhatTheArchiveHoldsAndTheLikelyCause; here what only
// the built program shows: status 1, the one line, the launcher written
// left where it is, no scratch directory left.
TEST_F(FaultTest, ASaveThatEndsWithZeroWithoutTheImageFailsTheRun) {
  const std::string record = root_ / "docker-record";
  const RunResult result = embeddingRun("one_file_docker.sh", record);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(lastLine(result.err),
            "image.tar.gz holds a tar of 1 file and no image manifest, not the image alpine:3 saved by docker save: "
            "DOCKER ran a program that ended with 0 without saving the image; the launchers built carry it");
  EXPECT_EQ(readFile(record), "save alpine:3\n");
  EXPECT_EQ(testing::programOf(launcher_), "ELF linux/amd64") << "the launchers built are left where they are";
  EXPECT_EQ(listDirectory(output_).size(), 4u);
  expectNoScratchLeft();
}

// The checks after the build hash, with the system's SHA-256 (libcrypto), a
// launcher that the build kept (here the earlier one, written in place) and
// the signature of a darwin/arm64 one (here written anew). A libcrypto that
// cannot be loaded, or a configuration that gives it no provider of
// SHA-256, is named as the cause, not the launchers.
TEST_F(FaultTest, ALibcryptoThatCannotHashIsNamedNotTheLaunchers) {
  testing::installStandIn("in_place_make.sh", bin_ / "make");
  const std::string library = root_ / "lib";
  ASSERT_EQ(mkdir(library.c_str(), 0755), 0);
  writeFile(library + "/libcrypto.so.3", "not a library\n");
  const std::string config = root_ / "openssl.cnf";
  writeFile(config,
            "openssl_conf = openssl_init\n[openssl_init]\nproviders = provider_section\n"
            "[provider_section]\nbase = base_section\n[base_section]\nactivate = 1\n");
  struct Case {
    Environment environment;
    std::string why;
  } cases[] = {
      {{{"LD_LIBRARY_PATH", library}}, library + "/libcrypto.so.3: file too short"},
      {{{"OPENSSL_CONF", config}},
       "libcrypto.so.3 gives no SHA-256: error:0308010C:digital envelope routines::unsupported; OPENSSL_CONF is " +
           config},
  };
  std::vector<std::string> command = command_;
  command.insert(command.end(), {"--target", "darwin/arm64", "--target", "linux/amd64"});
  const std::string darwin = output_ + "/hello-darwin-arm64";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(darwin);
    // The earlier launcher again, of a size of its own: written in place, it
    // is a file the build changed whatever the clock says.
    writeFile(launcher_, "launcher of an earlier run", 0755);
    RunOptions run;
    run.environment = c.environment;
    run.environment["PATH"] = bin_.path() + ":/usr/bin:/bin";
    const RunResult result = tarvane(command, run);
    EXPECT_EQ(result.status, 1) << result.err;
    const std::string notChecked =
        " could not be checked: no SHA-256 is available here (" + c.why + "); the file itself may be sound";
    EXPECT_EQ(lines(result.err),
              (std::vector<std::string>{darwin + " is a Mach-O program for arm64 whose code signature" + notChecked,
                                        launcher_ + " is an ELF program for amd64 whose content ID" + notChecked}));
    expectNoScratchLeft();
  }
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
    testing::installStandIn("held_go.sh", bin_ / "go", {{"REAL_GO", go.value_or("go")}});
    testing::installStandIn("held_tool.sh", holder_);
    testing::installStandIn("sleeping_save_docker.sh", docker_);
  }
  RunOptions options() const {
    RunOptions run;
    run.directory = root_.path();
    Environment& env = run.environment;
    env = testing::goOfflineEnvironment();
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
    return run;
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
    ASSERT_TRUE(waitForPath(goBuildMarker_, std::chrono::seconds(300))) << "go build did not start";
    std::vector<std::string> scratch = listDirectory(tmp_);
    ASSERT_EQ(scratch.size(), 1u) << "no scratch directory";
    bool workDirectory = false;
    for (const std::string& name : listDirectory(tmp_ + "/" + scratch[0]))
      workDirectory |= name.starts_with("go-build");
    EXPECT_TRUE(workDirectory) << "go build made no work directory in the scratch directory";
  }
  // tarvane on a pseudo-terminal of its own, as in a shell window: `key`
  // typed once go build runs ends the run with `status`, and nothing of the
  // build is left.
  void typeDuringGoBuild(const std::string& key, int status) const {
    RunOptions onTerminal = options();
    onTerminal.in = onTerminal.out = onTerminal.err = Stream::terminal();
    onTerminal.timeoutSeconds = 120;  // a build left running holds the terminal
    Child program(argv(false), onTerminal);
    waitForGoBuild();
    if (HasFatalFailure()) return;
    program.typeOnTerminal(key);
    const RunResult result = program.wait();
    EXPECT_EQ(result.status, status) << result.terminal;
    EXPECT_NE(result.terminal.find("interrupted"), std::string::npos) << result.terminal;
    expectBuildGone();
  }
  // Whatever was interrupted: nothing of the build is left.
  void expectBuildGone() const {
    EXPECT_EQ(processesTagged(tag_), std::vector<pid_t>{}) << "processes of the build are still running";
    EXPECT_EQ(listDirectory(output_), std::vector<std::string>{"hello-linux-amd64"});
    expectLauncherIntact();
    expectNoScratchLeft();
  }

  std::string docker_ = root_ / "docker";
  std::string holder_ = root_ / "go-tool-holder";
  std::string goBuildMarker_ = root_ / "go-build-started";
  std::string saveMarker_ = root_ / "save-started";
  std::string tag_ = root_.path();  // a fresh directory: no other test has it
};

TEST_F(InterruptedBuildTest, TerminationSentToTarvaneAloneDuringARealGoBuild) {
  Child program(argv(false), options());
  waitForGoBuild();
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
  const RunResult result = program.wait();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  RecordProperty("milliseconds_to_return_after_sigterm", static_cast<int>(took.count()));
  EXPECT_EQ(result.status, 143) << result.err;
  EXPECT_EQ(lastLine(result.err), "interrupted");
  expectBuildGone();
}

TEST_F(InterruptedBuildTest, TerminationSentToTarvaneAloneDuringTheImageSave) {
  Child program(argv(true), options());
  ASSERT_TRUE(waitForPath(saveMarker_, std::chrono::seconds(300))) << "the save did not start";
  ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
  const RunResult result = program.wait();
  EXPECT_EQ(result.status, 143) << result.err;
  EXPECT_EQ(lastLine(result.err), "interrupted");
  expectBuildGone();
}

// tarvane on a pseudo-terminal of its own, as in a shell window: the
// session leader, in the terminal's foreground process group. The
// terminal's own interrupt character makes the terminal send SIGINT.
TEST_F(InterruptedBuildTest, CtrlCTypedOnATerminalDuringARealGoBuild) {
  typeDuringGoBuild("\x03", 130);  // VINTR of a new terminal
}

// Ctrl-\ typed on the terminal reaches tarvane alone, as Ctrl-C does: it is
// passed on to the whole build, which is waited for.
TEST_F(InterruptedBuildTest, CtrlBackslashTypedOnATerminalDuringARealGoBuild) {
  typeDuringGoBuild("\x1c", 131);  // VQUIT of a new terminal
}

// With `stty tostop` the terminal stops a background process that writes to
// it, and the build runs in the background of the terminal: make writes its
// first line at once.
TEST_F(InterruptedBuildTest, ABuildOnATerminalWithTostopSetFinishes) {
  RunOptions onTerminal = options();
  onTerminal.in = onTerminal.out = onTerminal.err = Stream::terminal();
  onTerminal.timeoutSeconds = 300;
  writeFile(root_ / "go-tool-release", "");
  std::vector<std::string> words = {"sh", "-c", "stty tostop && exec \"$@\"", "sh"};
  for (const std::string& word : argv(false)) words.push_back(word);
  const RunResult result = testing::runProgram(words, onTerminal);
  EXPECT_FALSE(result.timedOut) << "the build was stopped";
  EXPECT_EQ(result.status, 0) << result.terminal;
  EXPECT_EQ(testing::programOf(output_ + "/hello-linux-amd64"), "ELF linux/amd64");
  expectNoScratchLeft();
}

// The state letter, parent and process group of a process, from /proc.
struct ProcessState {
  pid_t pid;
  char state;
  pid_t parent;
  pid_t group;
};
ProcessState processState(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  char state = '?';
  long parent = 0, group = 0;
  rest >> state >> parent >> group;
  return {pid, state, static_cast<pid_t>(parent), static_cast<pid_t>(group)};
}

// The processes among `all` that run on: neither stopped ('T') nor waiting
// ('D') for a child that is stopped. Go starts a program with vfork, so a
// process whose child got its stop before its exec waits for that child
// until it continues, without a stop of its own.
std::vector<std::string> runningOn(const std::vector<ProcessState>& all) {
  std::vector<std::string> running;
  for (const ProcessState& process : all) {
    const bool heldByAStoppedChild =
        process.state == 'D' && std::any_of(all.begin(), all.end(), [&](const ProcessState& other) {
          return other.parent == process.pid && other.state == 'T';
        });
    if (process.state != 'T' && !heldByAStoppedChild) {
      running.push_back(std::to_string(process.pid) + " " + process.state);
    }
  }
  return running;
}

// Ctrl-Z under a shell with job control, as in a shell window: the build
// stops with tarvane, and `fg` continues both.
TEST_F(InterruptedBuildTest, CtrlZStopsTheBuildWithTarvaneAndFgContinuesBoth) {
  RunOptions onTerminal = options();
  onTerminal.in = onTerminal.out = onTerminal.err = Stream::terminal();
  onTerminal.timeoutSeconds = 300;
  std::vector<std::string> words = {"bash", "-c",
                                    "set -m\n"
                                    "\"$@\"\n"
                                    "echo \"stopped: $?\"\n"
                                    "read -r line\n"
                                    "fg\n"
                                    "echo \"ended: $?\"\n",
                                    "bash"};
  for (const std::string& word : argv(false)) words.push_back(word);
  Child shell(words, onTerminal);
  waitForGoBuild();
  shell.typeOnTerminal("\x1a");  // VSUSP of a new terminal
  ASSERT_TRUE(shell.waitForTerminal("stopped: 148")) << "tarvane did not stop";
  // Every process outside the shell's own group, tarvane's and the build's,
  // comes to a stop; each got its SIGTSTP before tarvane stopped.
  std::vector<std::string> others;
  for (int look = 0; look < 200; ++look) {
    std::vector<ProcessState> build;
    for (pid_t pid : processesTagged(tag_)) {
      const ProcessState process = processState(pid);
      if (process.group != shell.pid()) build.push_back(process);
    }
    others = runningOn(build);
    if (others.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(others, std::vector<std::string>{})
      << "processes of the build (pid and state) run on while tarvane is stopped";
  writeFile(root_ / "go-tool-release", "");
  shell.typeOnTerminal("go on\n");
  const RunResult result = shell.wait();
  EXPECT_NE(result.terminal.find("ended: 0"), std::string::npos) << result.terminal;
  EXPECT_EQ(testing::programOf(output_ + "/hello-linux-amd64"), "ELF linux/amd64");
  expectNoScratchLeft();
}

// The check of the image archive in the built program, whose make is a
// stand-in that puts an archive of the test's where the save leaves
// image.tar.gz: what only the whole program shows, the memory the check
// takes and how an interrupt during it ends the run. Every way the check
// refuses an archive is ArchiveCheck.SaysWhatTheArchiveHoldsAndTheLikelyCause.
class ArchiveCheckRunTest : public FaultTest {
 protected:
  ArchiveCheckRunTest() { testing::installStandIn("archive_copying_make.sh", bin_ / "make"); }
  RunOptions options(const std::string& archive) const {
    RunOptions run;
    writeFile(archive_, archive);
    run.environment = {{"PATH", bin_.path() + ":/usr/bin:/bin"}, {"ARCHIVE", archive_}, {"OS", std::nullopt}};
    return run;
  }
  std::vector<std::string> embedding() const {
    std::vector<std::string> words = command_;
    words.push_back("--embed");
    return words;
  }
  std::string archive_ = root_ / "archive.tar.gz";
};

// 1,500 link targets of 1 MiB and 40 manifest.json entries of 4 MB took
// tarvane to 1.5 GB and 654 MB. What it keeps is bounded by 8 MiB; the
// limit leaves room for the program itself, the reader's buffers, and a
// sanitizer's larger allocations. GNU time measures the peak: a child of
// this test's own would start from this process's size.
TEST_F(ArchiveCheckRunTest, ArchivesThatDeclareGigabytesAreCheckedInLittleMemory) {
  if (!pathExists("/usr/bin/time")) MISSING_REAL_PART("GNU time (/usr/bin/time)");
  constexpr long kLimitKb = 200 << 10;
  const std::string saved = ", not the image alpine:3 saved by docker save: ";
  const std::string beyond = "image.tar.gz holds a tar whose names, link targets and JSON come to more than 8 MiB" +
                             saved +
                             "DOCKER ran a program that wrote something other than an image; the launchers "
                             "built carry it";
  const std::pair<std::string, std::string> archives[] = {{"links", testing::linkTargetsArchive()},
                                                          {"manifests", testing::repeatedManifestsArchive()}};
  for (const auto& [label, archive] : archives) {
    const std::string peak = root_ / "peak";
    std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", peak, tarvaneBinary()};
    for (const std::string& word : embedding()) argv.push_back(word);
    RunOptions run = options(archive);
    run.environment["TMPDIR"] = tmp_;
    run.directory = root_.path();
    const RunResult result = runProgram(argv, run);
    EXPECT_EQ(result.status, 1) << label << ": " << result.err;
    EXPECT_EQ(lastLine(result.err), beyond) << label;
    const long peakKb = std::stol("0" + lastLine(readFile(peak)));
    RecordProperty("peak_resident_kb_" + label, static_cast<int>(peakKb));
    EXPECT_GT(peakKb, 0) << label;
    EXPECT_LT(peakKb, kLimitKb) << label;
  }
  expectNoScratchLeft();
}

// Five levels of OCI indexes, each listing the next sixty times, that lead
// to no whole image took minutes deaf to interrupts: each blob is now
// visited once, and indexes nested more than 4 deep are refused.
TEST_F(ArchiveCheckRunTest, NestedIndexesAreRefusedInBoundedTime) {
  std::vector<std::string> arguments = embedding();
  std::replace(arguments.begin(), arguments.end(), std::string("alpine:3"), std::string("x:1"));
  const RunResult result = tarvane(arguments, options(testing::nestedIndexArchive(5, 60, false)));
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(lastLine(result.err), "image.tar.gz holds a blobs/sha256/1de0" + std::string(59, '0') +
                                      "5 that is an OCI index nested more than 4 deep, not the image x:1 saved "
                                      "by docker save: DOCKER ran a program that wrote something other than an "
                                      "image; the launchers built carry it");
  expectNoScratchLeft();
}

// Stops `pid` and looks whether it has a file named `name` open; when it
// has not, lets it go on and looks again a millisecond later, at most for
// `limit`. True with the process stopped while it holds the file.
bool stoppedHolding(pid_t pid, const std::string& name, std::chrono::seconds limit) {
  const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (kill(pid, SIGSTOP) != 0) return false;
    for (char state = processState(pid).state; state != 'T'; state = processState(pid).state) {
      if (state == 'Z' || state == 'X') return false;
      std::this_thread::yield();
    }
    for (const std::string& fd : listDirectory(descriptors)) {
      char target[4096];
      const ssize_t n = readlink((descriptors + "/" + fd).c_str(), target, sizeof target);
      if (n > 0 && std::string(target, static_cast<std::size_t>(n)).ends_with("/" + name)) return true;
    }
    kill(pid, SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A check that would decompress 16 GiB of zeros: stopped while it reads the
// archive, the program is sent SIGINT and let go on. It ends within a
// second, as an interrupted run does, the scratch directory removed.
TEST_F(ArchiveCheckRunTest, AnInterruptDuringTheCheckEndsTheRunWithinASecond) {
  RunOptions run = options(testing::zeroLayerArchive(16));
  run.environment["TMPDIR"] = tmp_;
  run.directory = root_.path();
  run.timeoutSeconds = 300;
  std::vector<std::string> argv = embedding();
  argv.insert(argv.begin(), tarvaneBinary());
  Child program(argv, run);
  ASSERT_TRUE(stoppedHolding(program.pid(), "image.tar.gz", std::chrono::seconds(120)))
      << "the check of image.tar.gz was not seen";
  ASSERT_EQ(kill(program.pid(), SIGINT), 0);
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(program.pid(), SIGCONT), 0);
  const RunResult result = program.wait();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  RecordProperty("milliseconds_to_return_after_sigint", static_cast<int>(took.count()));
  EXPECT_EQ(result.status, 130) << result.err;
  EXPECT_EQ(lastLine(result.err), "interrupted");
  EXPECT_LT(took.count(), 1000);
  expectNoScratchLeft();
}

}  // namespace
}  // namespace tarvane
