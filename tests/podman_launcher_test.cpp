// Launchers built by the real tarvane (real make, the real Go toolchain with
// an offline module proxy) and run against real Podman 4.3 through
// DOCKER=podman, as Debian 12 has it. Across Podman 4.3 and 5.4 and the
// Docker engines: engine_matrix_test.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/docker_env.h"
#include "testsupport/launchers.h"
#include "testsupport/podman_env.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// Real Podman: an image that the launcher loads from its own archive, the
// pulling variant with the image present, the save of a missing image, and
// of an image of its own store named without its registry host.
class PodmanLauncherTest : public ::testing::Test {
 protected:
  // Names that only one test each uses in the shared Podman store, even
  // when CTest runs them at the same time: kLoaded an image of its own, which
  // its test removes and loads; kPresent the test image tagged.
  static constexpr char kLoaded[] = "localhost/tarvane-launcher-loaded:1";
  static constexpr char kPresent[] = "localhost/tarvane-launcher-present:1";
  static constexpr char kShort[] = "localhost/tarvane-launcher-short:1";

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

  // Built on first use, with the real "podman save" for the archive. The
  // test removes and loads its image: one of its own, so that it shares no
  // image with the tests that tag the test image meanwhile.
  static const Launcher& embedding() {
    if (!embedding_) {
      importTestImage("podman", kLoaded, *podman_);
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
    options.environment["DOCKER"] = "podman";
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

// Podman reads "--mount" as Docker does: a directory whose path holds ":"
// (which "-v" would split) or a quoted "," reaches the working directory.
TEST_F(PodmanLauncherTest, ADirectoryWhosePathHoldsAColonIsMountedWhole) {
  const std::string image = "localhost/tarvane-launcher-mounted:1";
  tag(image);
  Launcher launcher =
      buildLauncher(*suite_ / "dist", "mounted", "linux/amd64", {"--image", image, "-w", "/work"}, buildEnvironment());
  ASSERT_BUILT(launcher);
  TempDir work("podman-work");
  for (const std::string name : {"a:b", "a:\"b\",c=d"}) {
    const std::string directory = work / name;
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0) << directory;
    writeFile(directory + "/here.txt", "in " + name + "\n");
    RunResult result = launch(launcher, {"sh", "-c", "pwd; cat here.txt"}, directory);

    EXPECT_EQ(result.status, 0) << name << "\n" << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(" --mount "));
    EXPECT_THAT(result.out, EndsWith("/work\nin " + name + "\n")) << name;
  }
}

// The save of a missing image on the Docker Engine is
// DockerLauncherTest.EmbeddingAnImageTheEngineLacksStopsTheBuildAndLeavesNothing;
// here Podman's own save, which must fail the same way.
TEST_F(PodmanLauncherTest, SaveOfAMissingImageStopsTheBuild) {
  const Launcher& failed = failedSave();

  // make ends with 2 when a recipe line fails.
  EXPECT_EQ(failed.build.status, 2) << failed.build.err;
  EXPECT_EQ(lastLine(failed.build.err), "exit status 2");
  EXPECT_THAT(failed.build.err, HasSubstr("localhost/tarvane-no-such-image:1"));
  EXPECT_FALSE(pathExists(failed.path)) << failed.build.out << failed.build.err;
  EXPECT_TRUE(listDirectory(*suite_ / "failed").empty());
}

// Podman saves an image of its own store named without a registry host as
// localhost/NAME, which Docker's load keeps under that name: a launcher
// would then load it and run NAME of docker.io. The run fails instead,
// naming what to give.
TEST_F(PodmanLauncherTest, AShortNameOfItsOwnStoreFailsTheRunNamingTheFullName) {
  tag(kShort);
  const std::string name = std::string(kShort).substr(std::string_view("localhost/").size());
  const Launcher built =
      buildLauncher(*suite_ / "short", "short", "linux/amd64", {"--image", name, "--embed"}, buildEnvironment());
  EXPECT_EQ(built.build.status, 1) << built.build.err;
  EXPECT_EQ(lastLine(built.build.err),
            "image.tar.gz holds the image " + std::string(kShort) + ", not the image " + name +
                " saved by docker save: Podman completed the name with localhost/ from its own store, and Docker "
                "would run " +
                name + " of docker.io instead: give --image " + kShort + "; the launchers built carry it");
}

}  // namespace
}  // namespace tarvane::testing
