#pragma once

// Private Podman set-ups for tests: the configuration, storage and the small
// local image localhost/tarvane-test:1 of each live under <build dir>/podman
// (Debian 12's Podman 4.3) or <build dir>/podman-5.4 (Debian 13's Podman 5.4,
// unpacked by scripts/debian13-engines.sh), so a test run changes nothing
// global. Podman has no daemon: nothing to start or stop.

#include <optional>
#include <string>

#include "testsupport/testsupport.h"

namespace tarvane::testing {

enum class PodmanEngine {
  podman43,  // Debian 12's podman, installed on the machine
  podman54,  // Debian 13's podman 5.4
};

// The engine's word for scripts/podman-env.sh and test names: "4.3", "5.4".
std::string engineWord(PodmanEngine engine);

// The variables that point Podman at the private set-up (CONTAINERS_CONF,
// CONTAINERS_STORAGE_CONF; for 5.4 a PATH that finds it as `podman`), for
// RunOptions::environment. The set-up runs once per process. Nothing when
// that Podman is not there: the test reports MISSING_REAL_PART then.
// Throws when the Podman is there but the set-up fails, so the test fails.
std::optional<Environment> podmanEnvironment(PodmanEngine engine = PodmanEngine::podman43);

}  // namespace tarvane::testing
