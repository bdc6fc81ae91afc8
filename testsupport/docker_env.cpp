#include "testsupport/docker_env.h"

#include <stdexcept>

#include "testsupport/testsupport.h"

namespace tarvane::testing {

namespace {

Environment start() {
  const std::string script = sourceDirectory() + "/scripts/docker-env.sh";
  RunOptions options;
  options.timeoutSeconds = 900;
  RunResult result = runProgram({"bash", script, "start", buildDirectory() + "/docker"}, options);
  if (result.status != 0) {
    throw std::runtime_error(script + " start failed with status " + std::to_string(result.status) + ":\n" +
                             result.err);
  }
  Environment environment = exportedVariables(result.out);
  if (!environment.count("DOCKER_HOST") || !environment.count("TARVANE_REGISTRY")) {
    throw std::runtime_error(script + " start printed no DOCKER_HOST or TARVANE_REGISTRY:\n" + result.out);
  }
  environment["DOCKER"] = std::nullopt;
  return environment;
}

}  // namespace

bool dockerEngineInstalled() { return onPath("dockerd") && onPath("docker") && onPath("docker-registry"); }

const Environment& dockerEnvironment() {
  static const Environment environment = start();
  return environment;
}

std::string registryAddress() { return *dockerEnvironment().at("TARVANE_REGISTRY"); }

}  // namespace tarvane::testing
