#pragma once

// The private Docker engines and registries of the build directory, for tests
// that drive a real engine through the plain `docker` command. They are
// started by scripts/docker-env.sh with their state in <build dir>/docker
// (Debian 12's Docker 20.10, which most tests drive), <build dir>/docker-26
// and <build dir>/docker-26-containerd (Debian 13's Docker 26 with its classic
// and its containerd image store, unpacked by scripts/debian13-engines.sh
// into <build dir>/debian13). CTest starts each once before the tests that
// need it and stops it after those (the fixtures docker_engine,
// docker_26_engine, docker_26_containerd_engine); a test program started
// outside the fixture starts an engine on first use and stops it when it
// ends, unless another test program still uses it (the last one stops it
// then).

#include <string>

#include "testsupport/runner.h"

namespace tarvane::testing {

// The small local image that every engine always holds: busybox with a link
// for each tool (scripts/test-image.sh). A test that removes or loads an
// image makes one of its own (importTestImage), so that it shares no image
// with tests that tag this one meanwhile.
inline constexpr char kTestImage[] = "localhost/tarvane-test:1";

enum class DockerEngine {
  docker20,            // Debian 12's docker.io 20.10, installed on the machine
  docker26,            // Debian 13's docker.io 26.1, its classic image store
  docker26Containerd,  // the same, with the containerd image store
};

// The engine's word for scripts/docker-env.sh and test names: "20.10", "26",
// "26-containerd".
std::string engineWord(DockerEngine engine);

// Whether the engine's programs are there (dockerd, docker and
// docker-registry; Docker 26 unpacked in <build dir>/debian13); a test
// without them reports MISSING_REAL_PART.
bool dockerEngineInstalled(DockerEngine engine = DockerEngine::docker20);

// DOCKER_HOST naming the engine's socket and TARVANE_REGISTRY, for Docker 26
// a PATH that finds its own docker first, with DOCKER removed so that the
// plain `docker` command is the one used, for RunOptions::environment. The
// engine is started, or the running one reused, on the first call; throws
// when that fails.
const Environment& dockerEnvironment(DockerEngine engine = DockerEngine::docker20);

// The address of the registry of Docker 20.10's set-up, 127.0.0.1:PORT, as
// images name it.
std::string registryAddress();

// Imports the test image's files as the image `name`, of its own (a label
// holds the name), with the engine's tool `tool` (docker, podman) in
// `environment`; with a `user` id, one whose processes run as that user, not
// root. Throws when that fails.
void importTestImage(const std::string& tool, const std::string& name, const Environment& environment,
                     const std::string& user = "");

}  // namespace tarvane::testing
