// Launchers on the real Docker Engine: built by the real tarvane (real make,
// the real Go toolchain) for an image of the private engine, and run through
// the plain `docker` command, as on a user's machine. The engine and its
// registry come from scripts/docker-env.sh (testsupport/docker_env.h).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/docker_env.h"
#include "testsupport/go_env.h"
#include "testsupport/launchers.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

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

  // The test image under a name of one test's own: removing that name
  // leaves the shared image alone.
  static void tagTestImage(const std::string& name) {
    RunResult tagged = docker({"tag", kTestImage, name});
    if (tagged.status != 0) throw std::runtime_error("docker tag " + name + ": " + tagged.err);
  }

  // An embedding launcher of the test image under a name of one test's own,
  // saved by the recipe with the plain `docker` (DOCKER is removed).
  Launcher embeddingLauncher(const std::string& image, const std::string& name) const {
    tagTestImage(image);
    return buildLauncher(work_ / "dist", name, "linux/amd64", {"--image", image, "--embed"}, dockerEnvironment());
  }

  // For a launcher run in the test's directory, on the private engine.
  RunOptions inWork() const {
    RunOptions options;
    options.directory = work_.path();
    options.environment = dockerEnvironment();
    return options;
  }

  TempDir work_{"docker-test"};
};

TEST_F(DockerLauncherTest, EmbeddingLauncherLoadsItsOwnArchiveAndRunsTheContainer) {
  const std::string image = "localhost/tarvane-docker-embedded:1";
  Launcher launcher = embeddingLauncher(image, "hello");
  ASSERT_BUILT(launcher);
  RunResult removed = docker({"rmi", image});
  ASSERT_EQ(removed.status, 0) << removed.err;
  ASSERT_FALSE(imageExists(image));

  // /bin/sh is busybox and PATH is /bin only inside the image.
  RunResult result = runProgram({launcher.path, "sh", "-c", "readlink /bin/sh; echo \"$PATH\""}, inWork());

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

// An engine may hold a volume or a container under the image's name, and
// "docker inspect" answers for those too: the image check asks about images
// only, so the embedding launcher still loads its own archive.
TEST_F(DockerLauncherTest, AVolumeOrContainerNamedLikeTheImageIsNoImage) {
  // The names of volumes and containers hold no "/" or ":": the image goes
  // by a short name.
  const std::string image = "tarvane-docker-shadowed";
  Launcher launcher = embeddingLauncher(image, "shadowed");
  ASSERT_BUILT(launcher);
  struct Case {
    const char* what;
    std::vector<std::string> make, remove;
  };
  const Case cases[] = {
      {"volume", {"volume", "create", image}, {"volume", "rm", "--force", image}},
      {"container", {"create", "--name", image, kTestImage, "true"}, {"rm", "--force", image}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)docker(c.remove);  // left by an earlier run that was stopped
    (void)docker({"rmi", image});
    ASSERT_FALSE(imageExists(image));
    RunResult made = docker(c.make);
    ASSERT_EQ(made.status, 0) << made.err;

    RunResult result = runProgram({launcher.path, "echo", "from the loaded image"}, inWork());
    RunResult removed = docker(c.remove);

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Image not found locally, pulling...\nLoaded image: " + image + ":latest\n"));
    EXPECT_THAT(result.out, EndsWith("\nfrom the loaded image\n"));
    EXPECT_EQ(removed.status, 0) << removed.err;
  }
}

// The same image and options give the same launchers, byte for byte: two
// runs into two output directories, and so from two scratch directories, for
// the four default targets, embedding the image and pulling it. The second
// run's scratch directory lies inside a Git working tree, whose state must
// not reach the launchers either.
TEST_F(DockerLauncherTest, TwoRunsGiveByteIdenticalLaunchers) {
  const std::string image = "localhost/tarvane-docker-reproduced:1";
  tagTestImage(image);
  TempDir repository("reproduced-repository");
  for (std::vector<std::string> git : {std::vector<std::string>{"init", "--quiet"},
                                       {"-c", "user.name=t", "-c", "user.email=t@example.org", "commit", "--quiet",
                                        "--allow-empty", "--message", "empty"}}) {
    git.insert(git.begin(), {"git", "-C", repository.path()});
    RunResult made = runProgram(git);
    ASSERT_EQ(made.status, 0) << made.err;
  }
  const std::string temporary = repository / "tmp";
  ASSERT_EQ(mkdir(temporary.c_str(), 0755), 0);
  const std::vector<std::string> names = {"same-darwin-amd64", "same-darwin-arm64", "same-linux-amd64",
                                          "same-windows-amd64.exe"};
  for (bool embed : {false, true}) {
    SCOPED_TRACE(embed ? "embedding" : "pulling");
    TempDir first("reproduced"), second("reproduced");
    for (const TempDir* output : {&first, &second}) {
      std::vector<std::string> argv = {tarvaneBinary(), "--name", "same", "--image", image, "--output", output->path()};
      if (embed) argv.push_back("--embed");
      RunOptions options;
      options.environment = goOfflineEnvironment();
      for (const auto& [variable, value] : dockerEnvironment()) options.environment[variable] = value;
      if (output == &second) options.environment["TMPDIR"] = temporary;
      RunResult run = runProgram(argv, options);
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      ASSERT_EQ(listDirectory(output->path()), names);
    }
    for (const std::string& name : names) {
      const std::string one = readFile(first / name), two = readFile(second / name);
      auto differ = std::mismatch(one.begin(), one.end(), two.begin(), two.end());
      EXPECT_TRUE(one == two) << name << ": " << one.size() << " and " << two.size()
                              << " bytes, the first difference at " << (differ.first - one.begin());
    }
  }
}

// SIGTERM sent to the launcher alone while "docker run" runs: the launcher
// passes it to the Docker tool, which passes it to the container; the
// container's own answer decides the status, and the launcher returns only
// when the tool has ended, which with --rm is after the container is gone.
TEST_F(DockerLauncherTest, ATerminationRequestReachesTheContainerAndNothingIsLeft) {
  Launcher launcher = buildLauncher(work_ / "dist", "stopped", "linux/amd64", {"--image", kTestImage, "-w", "/work"},
                                    dockerEnvironment());
  ASSERT_BUILT(launcher);
  RunOptions options = inWork();
  // A launcher that keeps waiting, or a Docker tool left behind with the
  // output open, fails the test in two minutes.
  options.timeoutSeconds = 120;
  // The container names itself (its host name is its short id) in the
  // working directory, mounted from the test's, once it answers TERM.
  Child running({launcher.path, "sh", "-c",
                 "trap 'echo terminated; exit 7' TERM; hostname >started.new; mv started.new started; "
                 "sleep 1000 & wait"},
                options);
  ASSERT_TRUE(waitForPath(work_ / "started")) << "the container did not start";
  const std::string container = lines(readFile(work_ / "started")).at(0);
  running.signal(SIGTERM);
  RunResult result = running.wait();

  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_THAT(result.out, EndsWith("\nterminated\n"));
  EXPECT_EQ(result.err, "Error: exit status 7\n");
  RunResult listed = docker({"ps", "--all", "--quiet", "--filter", "id=" + container});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "") << "the container is left: " << container;
  if (!listed.out.empty()) (void)docker({"rm", "--force", container});
}

}  // namespace
}  // namespace tarvane::testing
