// The Windows launcher, built by the real tarvane (real make, the real Go
// toolchain with an offline module proxy), run under Wine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/go_env.h"
#include "testsupport/launchers.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

constexpr char kImage[] = "example.org/app:1";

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
