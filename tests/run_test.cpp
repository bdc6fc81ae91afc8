// The program from the command line to its exit status: first with stand-ins
// for make, to see what the build tool is given; then with the real GNU make
// and the real Go toolchain, offline.

#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testsupport/go_env.h"
#include "testsupport/standins.h"
#include "testsupport/tarvane_fixture.h"
#include "testsupport/testsupport.h"

namespace tarvane {
namespace {

using testing::lines;
using testing::listDirectory;
using testing::pathExists;
using testing::readFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::writeFile;

class ProgramTest : public testing::TarvaneTest {
 protected:
  ProgramTest() : TarvaneTest("run-test") {}
};

class StandInMakeTest : public ProgramTest {
 protected:
  // A make stand-in: it records what it was given.
  StandInMakeTest() { testing::writeRecordingStandIn(bin_ / "make"); }
  RunOptions options() {
    RunOptions result;
    result.environment = {{"PATH", bin_.path() + ":/usr/bin:/bin"}, {"RECORD", record_}, {"OS", std::nullopt}};
    // Text is waiting on the program's own input so that the test can tell whether it leaks
    // through to make.
    result.input = "typed at the console\n";
    return result;
  }

  TempDir bin_{"run-bin"};
  std::string record_ = root_ / "record";
  std::vector<std::string> command_ = {"--name", "hello", "--image", "alpine:3", "--output", root_ / "dist"};
};

TEST_F(StandInMakeTest, ChildGetsMakeAloneInTheScratchDirectoryWithNoInput) {
  RunResult result = tarvane(command_, options());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  std::vector<std::string> got = lines(readFile(record_));
  // Stops the test here on a short record, since the checks below index three lines.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "make ");
  char resolved[PATH_MAX];
  // The recorded directory is compared as text, so symbolic links in tmp_ are resolved first;
  // otherwise two spellings of one directory would not match.
  ASSERT_NE(realpath(tmp_.c_str(), resolved), nullptr);
  // The scratch directory is the launcher's name plus a decimal number without leading zeros:
  // hello0 and hello17 match, hello and hello017 do not.
  EXPECT_TRUE(std::regex_match(got[1], std::regex(std::string(resolved) + "/hello(0|[1-9][0-9]*)"))) << got[1];
  // Nothing after the colon: the console text set in options() did not reach make.
  EXPECT_EQ(got[2], "input:");
  EXPECT_TRUE(pathExists(root_ / "dist"));
  expectNoScratchLeft();
}

// The real build. Each one costs seconds, so each test combines what one
// build can show.
const std::vector<std::string> kDefaultLaunchers = {"hello-darwin-amd64", "hello-darwin-arm64", "hello-linux-amd64",
                                                    "hello-windows-amd64.exe"};

class RealBuildTest : public ProgramTest {
 protected:
  // A Docker stand-in whose "save" writes a small tar.
  RealBuildTest() { testing::installStandIn("tar_saving_docker.sh", docker_); }
  // Builds a fresh copy on each call, so a test can change its options without affecting another
  // run.
  RunOptions options() {
    RunOptions result;
    result.environment = testing::goOfflineEnvironment();
    result.environment["DOCKER"] = docker_;
    result.environment["DOCKER_RECORD"] = dockerRecord_;
    result.environment["OS"] = std::nullopt;
    return result;
  }

  std::string docker_ = root_ / "docker";
  std::string dockerRecord_ = root_ / "docker-record";
};

TEST_F(RealBuildTest, PullingLaunchersInADirectoryWithBlanksAreReplacedByASecondRun) {
  std::string output = root_ / "out put/with blanks";
  std::vector<std::string> command = {"--name", "hello", "--image", "alpine:3", "--output", output};
  RunResult first = tarvane(command, options());
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  // Compares the whole list in order, so an extra file fails as surely as a missing one.
  EXPECT_EQ(listDirectory(output), kDefaultLaunchers);
  EXPECT_FALSE(pathExists(dockerRecord_)) << "pulling launchers save no image";
  expectNoScratchLeft();

  // Spoils one launcher and adds an unrelated file: the second run has to replace the first and
  // leave the other alone.
  writeFile(output + "/hello-linux-amd64", "stale");
  writeFile(output + "/notes.txt", "mine");
  RunResult second = tarvane(command, options());
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_NE(readFile(output + "/hello-linux-amd64").substr(0, 4), "stal");
  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // the E of ELF would be read as part of \x7f.
  EXPECT_EQ(readFile(output + "/hello-linux-amd64").substr(0, 4),
            "\x7f"
            "ELF");
  EXPECT_EQ(readFile(output + "/notes.txt"), "mine");
  expectNoScratchLeft();
}

TEST_F(RealBuildTest, EmbeddingLaunchersLandUnderARelativeOutput) {
  RunOptions run = options();
  run.directory = root_ / "work";
  // The directory has to exist before the run starts in it; the relative output is then looked for
  // beneath it.
  ASSERT_EQ(mkdir(run.directory.c_str(), 0755), 0);
  RunResult result =
      tarvane({"--name", "hello", "--image", "localhost/tarvane-test:1", "--embed", "--output", "rel out/dist"}, run);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(listDirectory(root_ / "work/rel out/dist"), kDefaultLaunchers);
  // The record must equal this single line, so one save serves all four launchers.
  EXPECT_EQ(readFile(dockerRecord_), "save localhost/tarvane-test:1\n");
  expectNoScratchLeft();
}

TEST_F(RealBuildTest, OneTargetGivesOneLauncher) {
  std::string output = root_ / "one";
  RunResult one =
      tarvane({"--name", "hello", "--image", "alpine:3", "--output", output, "-t", "linux/amd64"}, options());
  ASSERT_EQ(one.status, 0) << one.out << one.err;
  EXPECT_EQ(listDirectory(output), std::vector<std::string>{"hello-linux-amd64"});
  expectNoScratchLeft();
}

}  // namespace
}  // namespace tarvane
