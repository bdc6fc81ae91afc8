// Launchers on the real Docker Engine: built by the real tarvane (real make,
// the real Go toolchain) for an image of the private engine, and run through
// the plain `docker` command, as on a user's machine. The engine and its
// registry come from scripts/docker-env.sh (testsupport/docker_env.h).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/docker_env.h"
#include "testsupport/launchers.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

class DockerLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dockerEngineInstalled()) MISSING_REAL_PART("the Docker Engine is not installed (docker.io, docker-registry)");
  }

  static RunResult docker(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"docker"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.environment = dockerEnvironment();
    return runProgram(argv, options);
  }

  static bool imageExists(const std::string& image) { return docker({"image", "inspect", image}).status == 0; }

  TempDir work_{"docker-test"};
};

TEST_F(DockerLauncherTest, EmbeddingLauncherLoadsItsOwnArchiveAndRunsTheContainer) {
  // A name of this test's own: removing it leaves the shared image alone.
  const std::string image = "localhost/tarvane-docker-embedded:1";
  RunResult tagged = docker({"tag", kTestImage, image});
  ASSERT_EQ(tagged.status, 0) << tagged.err;
  // The recipe saves the image with the plain `docker` (DOCKER is removed).
  Launcher launcher =
      buildLauncher(work_ / "dist", "hello", "linux/amd64", {"--image", image, "--embed"}, dockerEnvironment());
  ASSERT_BUILT(launcher);
  RunResult removed = docker({"rmi", image});
  ASSERT_EQ(removed.status, 0) << removed.err;
  ASSERT_FALSE(imageExists(image));

  RunOptions options;
  options.directory = work_.path();
  options.environment = dockerEnvironment();
  // /bin/sh is busybox and PATH is /bin only inside the image.
  RunResult result = runProgram({launcher.path, "sh", "-c", "readlink /bin/sh; echo \"$PATH\""}, options);

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "Starting container execution...\n"
            "Checking if image exists locally...\n"
            "Image not found locally, pulling...\n"
            "Loaded image: localhost/tarvane-docker-embedded:1\n"
            "Executing container with arguments: [sh -c readlink /bin/sh; echo \"$PATH\"]\n"
            "Executing Docker command: docker run --rm localhost/tarvane-docker-embedded:1 sh -c readlink /bin/sh; "
            "echo \"$PATH\"\n"
            "busybox\n"
            "/bin\n");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(imageExists(image));
}

}  // namespace
}  // namespace tarvane::testing
