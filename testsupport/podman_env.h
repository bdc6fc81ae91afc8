#pragma once

// A private Podman for tests: its configuration, storage and the small local
// image localhost/tarvane-test:1 live under <build dir>/podman, so a test run
// changes nothing global.

#include <optional>
#include <string>

#include "testsupport/testsupport.h"

namespace tarvane::testing {

// The variables that point Podman at the private set-up (CONTAINERS_CONF,
// CONTAINERS_STORAGE_CONF), for RunOptions::environment. The set-up runs once
// per process. Nothing when podman is not installed: the test reports
// MISSING_REAL_PART then.
// Throws when podman is there but the set-up fails, so the test fails.
std::optional<Environment> podmanEnvironment();

// scripts/docker-podman.sh: the Docker stand-in that drives Podman, to be
// named by DOCKER.
std::string dockerPodmanScript();

}  // namespace tarvane::testing
