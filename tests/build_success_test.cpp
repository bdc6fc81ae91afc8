// Success means the launchers exist: the real GNU make and the real Go
// toolchain, offline, under environments that change what make does, and
// with a directory where a launcher belongs.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testsupport/go_env.h"
#include "testsupport/launchers.h"
#include "testsupport/tarvane_fixture.h"
#include "testsupport/testsupport.h"

namespace tarvane {
namespace {

using testing::lastLine;
using testing::listDirectory;
using testing::RunOptions;
using testing::RunResult;

class BuildSuccessTest : public testing::TarvaneTest {
 protected:
  BuildSuccessTest() : TarvaneTest("success-test") {}

  // One run for `targets` with MAKEFLAGS (and OUTPUT, when given) in
  // make's environment.
  RunResult build(const std::vector<std::string>& targets, const std::string& makeflags,
                  const std::optional<std::string>& outputVariable = std::nullopt) const {
    std::vector<std::string> arguments = {"--name", "hello", "--image", "alpine:3", "--output", output_};
    for (const std::string& target : targets) arguments.insert(arguments.end(), {"-t", target});
    RunOptions options;
    options.environment = testing::goOfflineEnvironment();
    options.environment["OS"] = std::nullopt;
    options.environment["MAKEFLAGS"] = makeflags;
    options.environment["OUTPUT"] = outputVariable;
    return tarvane(arguments, options);
  }
  std::string output_ = root_ / "dist";
};

TEST_F(BuildSuccessTest, WhatACallersMakeflagsHoldChangesNothingOfTheBuild) {
  // Each reached make in an earlier round: a dry run that built nothing, a
  // failed step ignored (Go has no such platform), OUTPUT of the environment
  // over the recipe's, a command run by an expansion, a letter read as -i
  // once the assignment before it was removed. Only what may pass of
  // MAKEFLAGS reaches make now, and the calling make's own stays with it.
  const std::string elsewhere = root_ / "elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  const std::string side = root_ / "side";
  struct Case {
    std::string makeflags;
    std::vector<std::string> targets;
    int status;
  } cases[] = {
      {"n", {"linux/amd64"}, 0},
      {"e", {"linux/amd64"}, 0},
      {"-s $(shell touch " + side + ")", {"linux/amd64"}, 0},
      {"i", {"linux/amd64", "linux/nosucharch"}, 2},
      {"X=1 i", {"linux/amd64", "linux/nosucharch"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.makeflags);
    RunResult result = build(c.targets, c.makeflags, elsewhere);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    if (c.status != 0) {
      EXPECT_EQ(lastLine(result.err), "exit status " + std::to_string(c.status));
    }
    EXPECT_EQ(testing::programOf(output_ + "/hello-linux-amd64"), "ELF linux/amd64");
    expectNoScratchLeft();
  }
  EXPECT_EQ(listDirectory(elsewhere), std::vector<std::string>{});
  EXPECT_FALSE(testing::pathExists(side));
}

TEST_F(BuildSuccessTest, ADirectoryWhereTheLauncherBelongsIsRefusedBeforeMakeRuns) {
  // go build would write the program inside the directory.
  ASSERT_EQ(mkdir(output_.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((output_ + "/hello-linux-amd64").c_str(), 0755), 0);
  RunResult result = build({"linux/amd64"}, "");
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_EQ(lastLine(result.err),
            output_ + "/hello-linux-amd64 is a directory, not a launcher: remove it, or give another --output");
  EXPECT_EQ(result.out, "") << "make ran";
  EXPECT_EQ(listDirectory(output_ + "/hello-linux-amd64"), std::vector<std::string>{});
  expectNoScratchLeft();
}

TEST_F(BuildSuccessTest, ParallelJobsStillBuildEveryLauncher) {
  RunResult result = build({"linux/amd64", "windows/amd64"}, "-j2");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(listDirectory(output_), (std::vector<std::string>{"hello-linux-amd64", "hello-windows-amd64.exe"}));
  EXPECT_EQ(testing::programOf(output_ + "/hello-linux-amd64"), "ELF linux/amd64");
  expectNoScratchLeft();
}

}  // namespace
}  // namespace tarvane
