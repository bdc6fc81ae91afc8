// Launchers across the engines their receivers run: built by the real
// tarvane on each Docker engine a builder may have (Debian 12's Docker 20.10,
// Debian 13's Docker 26 with its classic image store and with the containerd
// image store, whose archives differ: Docker's own format, the OCI layout,
// the OCI layout with compressed layers) and run on each of those and on
// Podman 4.3 and 5.4 through DOCKER=podman; the pulling launcher against the
// private registry on each. Then which builders give the same launcher twice.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/docker_env.h"
#include "testsupport/go_env.h"
#include "testsupport/launchers.h"
#include "testsupport/podman_env.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kMissingLine[] = "Image not found locally, pulling...\n";

const std::vector<DockerEngine> kBuilders = {DockerEngine::docker20, DockerEngine::docker26,
                                             DockerEngine::docker26Containerd};

// An engine a launcher runs on: the environment its user has (DOCKER_HOST,
// or DOCKER=podman with Podman's configuration) and the tool that looks
// after its images.
struct Engine {
  std::string name;
  Environment environment;

  std::string tool() const {
    auto docker = environment.find("DOCKER");
    return docker != environment.end() && docker->second ? *docker->second : "docker";
  }
  RunResult images(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {tool()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.environment = environment;
    return runProgram(argv, options);
  }
  bool has(const std::string& image) const { return images({"image", "inspect", image}).status == 0; }
};

std::string dockerName(DockerEngine engine) {
  switch (engine) {
    case DockerEngine::docker20: return "Docker 20.10";
    case DockerEngine::docker26: return "Docker 26";
    case DockerEngine::docker26Containerd: return "Docker 26 (containerd image store)";
  }
  return "?";
}

class EngineMatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (DockerEngine engine : kBuilders) {
      if (!dockerEngineInstalled(engine)) {
        MISSING_REAL_PART(dockerName(engine) +
                          " is not there (docker.io, docker-registry; scripts/debian13-engines.sh " +
                          debian13Directory() + ")");
      }
    }
  }

  // Every engine a launcher is tried on; empty when a Podman is missing.
  std::vector<Engine> receivers() const {
    std::vector<Engine> engines;
    for (DockerEngine engine : kBuilders) engines.push_back({dockerName(engine), dockerEnvironment(engine)});
    // Podman pulls over plain HTTP only from a registry it is told to trust.
    const std::string registries = work_ / "registries.conf";
    writeFile(registries, "[[registry]]\nlocation = \"" + registryAddress() + "\"\ninsecure = true\n");
    for (PodmanEngine engine : {PodmanEngine::podman43, PodmanEngine::podman54}) {
      std::optional<Environment> podman = podmanEnvironment(engine);
      if (!podman) return {};
      (*podman)["DOCKER"] = "podman";
      (*podman)["CONTAINERS_REGISTRIES_CONF"] = registries;
      engines.push_back({"Podman " + engineWord(engine), *podman});
    }
    return engines;
  }

  Launcher build(const std::string& name, const std::vector<std::string>& options,
                 const Environment& environment) const {
    return buildLauncher(work_ / "dist", name, "linux/amd64", options, environment);
  }

  TempDir work_{"engine-matrix-test"};
};

// A row per builder and receiver: the image absent, the launcher loads the
// archive it carries (or pulls), passes an argument and piped input, and the
// container's output comes back with status 0; started again, it finds the
// image and ends with 1 for a container that ends with 3. Each launcher is
// built once and run on every receiver.
TEST_F(EngineMatrixTest, EveryLauncherRunsOnEveryEngine) {
  const std::vector<Engine> engines = receivers();
  if (engines.empty()) MISSING_REAL_PART("Podman 4.3 or 5.4 is not there (podman; scripts/debian13-engines.sh)");
  // An image of the matrix's own in each store: the rows remove and load it.
  const std::string embedded = "localhost/tarvane-matrix:1";
  const std::string pulled = registryAddress() + "/tarvane-matrix-pulled:1";
  struct Variant {
    std::string name;
    std::string image;
    Launcher launcher;
  };
  std::vector<Variant> variants;
  for (DockerEngine engine : kBuilders) {
    Environment environment = dockerEnvironment(engine);
    importTestImage("docker", embedded, environment);
    variants.push_back({"saved by " + dockerName(engine), embedded,
                        build("embedding-" + engineWord(engine), {"--image", embedded, "--embed"}, environment)});
  }
  importTestImage("docker", pulled, dockerEnvironment());
  const Engine registryEngine{"", dockerEnvironment()};
  RunResult pushed = registryEngine.images({"push", pulled});
  ASSERT_EQ(pushed.status, 0) << pushed.out << pushed.err;
  variants.push_back({"pulled", pulled, build("pulling", {"--image", pulled}, {})});

  for (const Variant& variant : variants) {
    ASSERT_BUILT(variant.launcher);
    for (const Engine& receiver : engines) {
      const std::string row = variant.name + ", run on " + receiver.name;
      (void)receiver.images({"image", "rm", variant.image});
      ASSERT_FALSE(receiver.has(variant.image)) << row;
      RunOptions options;
      options.environment = receiver.environment;
      options.input = "piped input\n";

      RunResult first = runProgram(
          {variant.launcher.path, "sh", "-c", "read -r line; echo \"$line, $1\"", "sh", "an argument"}, options);

      EXPECT_EQ(first.status, 0) << row << "\n" << first.out << first.err;
      EXPECT_THAT(first.out, StartsWith(std::string(kStartLines) + kMissingLine)) << row;
      EXPECT_EQ(containerOutput(first.out), "piped input, an argument\n") << row << "\n" << first.out << first.err;
      EXPECT_TRUE(receiver.has(variant.image)) << row << ": not loaded or pulled under its name";

      options.input = std::nullopt;
      RunResult second = runProgram({variant.launcher.path, "sh", "-c", "echo failing >&2; exit 3"}, options);

      EXPECT_EQ(second.status, 1) << row << "\n" << second.out << second.err;
      EXPECT_EQ(second.out, std::string(kStartLines) +
                                "Executing container with arguments: [sh -c echo failing >&2; exit 3]\n"
                                "Executing Docker command: docker run --rm " +
                                variant.image + " sh -c echo failing >&2; exit 3\n")
          << row;
      EXPECT_EQ(second.err, "failing\nError: exit status 3\n") << row;
      (void)receiver.images({"image", "rm", variant.image});
    }
  }
}

// Waits until the wall clock has passed the second it shows now, so that
// whatever is stamped from here on carries a later time, in whole seconds
// as a tar header holds it.
void passTheCurrentSecond() {
  const std::time_t now = std::time(nullptr);
  while (std::time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Two builds of one image, the second in a later second: byte-identical
// launchers on Docker 20.10 and on the containerd image store, different ones
// on Docker 26's classic store, whose save stamps the archive's directory
// blobs/sha256/ and its index.json with the time of the save.
TEST_F(EngineMatrixTest, OnlyDocker26sClassicStoreSavesADifferentArchiveEachTime) {
  const std::string image = "localhost/tarvane-matrix-reproduced:1";
  for (DockerEngine engine : kBuilders) {
    const std::string row = dockerName(engine);
    Environment environment = dockerEnvironment(engine);
    importTestImage("docker", image, environment);
    std::vector<std::string> launchers;
    for (const std::string output : {"first", "second"}) {
      passTheCurrentSecond();
      Launcher launcher =
          buildLauncher(work_ / output, "same", "linux/amd64", {"--image", image, "--embed"}, environment);
      ASSERT_BUILT(launcher) << row;
      launchers.push_back(readFile(launcher.path));
    }
    const bool identical = launchers[0] == launchers[1];
    EXPECT_EQ(identical, engine != DockerEngine::docker26) << row;
  }
}

}  // namespace
}  // namespace tarvane::testing
