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
using testing::readFile;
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
  const std::string prefix_ = "make ended with status 0 without writing every launcher: ";
};

TEST_F(BuildSuccessTest, MakeThatBuildsNothingIsNoSuccess) {
  RunResult result = build({"linux/amd64"}, "n");
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_EQ(lastLine(result.err), prefix_ + output_ + "/hello-linux-amd64 (not found)");
  EXPECT_NE(result.out.find("go mod init"), std::string::npos) << "make only printed the commands:\n" << result.out;
  expectNoScratchLeft();
}

TEST_F(BuildSuccessTest, MakeflagsThatWouldIgnoreAFailureAreRefusedBeforeAnythingIsMade) {
  // make -i went on past Go's failure for a platform it lacks and ended with 0.
  RunResult result = build({"linux/amd64", "linux/nosucharch"}, "i");
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_EQ(
      lastLine(result.err),
      "MAKEFLAGS \"i\" cannot be used: -i (--ignore-errors): make would go on after a failed step and end with 0");
  EXPECT_FALSE(testing::pathExists(output_));
  expectNoScratchLeft();
}

TEST_F(BuildSuccessTest, MakeflagsThatLetTheEnvironmentSendLaunchersElsewhereAreRefused) {
  // make -e let OUTPUT from the environment override the recipe's own.
  const std::string elsewhere = root_ / "elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  RunResult result = build({"linux/amd64"}, "e", elsewhere);
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_EQ(lastLine(result.err),
            "MAKEFLAGS \"e\" cannot be used: -e (--environment-overrides): variables of the environment would "
            "override the build recipe's own");
  EXPECT_EQ(listDirectory(elsewhere), std::vector<std::string>{});
  expectNoScratchLeft();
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
