#pragma once

// The private Docker Engine and registry of the build directory, for tests
// that drive the real engine through the plain `docker` command. They are
// started by scripts/docker-env.sh with their state in <build dir>/docker.
// CTest starts them once before the tests that need them and stops them
// after those (the fixture docker_engine); a test program started outside
// the fixture starts them on first use and stops them when it ends, unless
// another test program still uses them (the last one stops them then).

#include <string>

#include "testsupport/runner.h"

namespace tarvane::testing {

// The small local image that the engine always holds: busybox with a link
// for each tool (scripts/test-image.sh). Tests that remove an image tag their
// own name for it, so that tests running at the same time keep theirs.
inline constexpr char kTestImage[] = "localhost/tarvane-test:1";

// Whether dockerd, docker and docker-registry are installed; a test without
// them reports MISSING_REAL_PART.
bool dockerEngineInstalled();

// DOCKER_HOST naming the private engine's socket and TARVANE_REGISTRY, with
// DOCKER removed so that the plain `docker` command is the one used, for
// RunOptions::environment. The engine is started, or the running one reused,
// on the first call; throws when that fails.
const Environment& dockerEnvironment();

// The private registry's address, 127.0.0.1:PORT, as images name it.
std::string registryAddress();

}  // namespace tarvane::testing
