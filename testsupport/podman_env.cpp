#include "testsupport/podman_env.h"

#include <stdexcept>

#include "testsupport/testsupport.h"

namespace tarvane::testing {

namespace {

std::optional<Environment> setUp() {
  if (!onPath("podman")) return std::nullopt;
  std::string script = sourceDirectory() + "/scripts/podman-env.sh";
  RunResult result = runProgram({"bash", script, buildDirectory() + "/podman"});
  if (result.status != 0) {
    throw std::runtime_error(script + " failed with status " + std::to_string(result.status) + ":\n" + result.err);
  }
  Environment environment = exportedVariables(result.out);
  if (!environment.count("CONTAINERS_CONF") || !environment.count("CONTAINERS_STORAGE_CONF")) {
    throw std::runtime_error(script + " printed no configuration:\n" + result.out);
  }
  return environment;
}

}  // namespace

std::optional<Environment> podmanEnvironment() {
  static const std::optional<Environment> environment = setUp();
  return environment;
}

std::string dockerPodmanScript() { return sourceDirectory() + "/scripts/docker-podman.sh"; }

}  // namespace tarvane::testing
