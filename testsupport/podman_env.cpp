/*
 * Runs the set-up script for one Podman and turns what it prints into an environment for later
 * runs. podmanEnvironment keeps each engine's answer for the life of the process, and setUp does
 * the work on the first request.
 */
#include "testsupport/podman_env.h"

#include <map>
#include <stdexcept>

#include "testsupport/testsupport.h"

namespace tarvane::testing {

namespace {

std::optional<Environment> setUp(PodmanEngine engine) {
  const std::string script = sourceDirectory() + "/scripts/podman-env.sh";
  const std::string directory =
      buildDirectory() + (engine == PodmanEngine::podman43 ? "/podman" : "/podman-" + engineWord(engine));
  RunOptions options;
  options.environment["TARVANE_DEBIAN13"] = debian13Directory();
  RunResult result = runProgram({"bash", script, directory, engineWord(engine)}, options);
  // The script's word for "this Podman is not there".
  if (result.status == 77) return std::nullopt;
  if (result.status != 0) {
    throw std::runtime_error(script + " failed with status " + std::to_string(result.status) + ":\n" + result.err);
  }
  Environment environment = exportedVariables(result.out);
  // A script can end with status 0 and still print too little; without both variables a test would
  // run on Podman's ordinary configuration or storage.
  if (!environment.count("CONTAINERS_CONF") || !environment.count("CONTAINERS_STORAGE_CONF")) {
    throw std::runtime_error(script + " printed no configuration:\n" + result.out);
  }
  return environment;
}

}  // namespace

std::string engineWord(PodmanEngine engine) { return engine == PodmanEngine::podman43 ? "4.3" : "5.4"; }

std::optional<Environment> podmanEnvironment(PodmanEngine engine) {
  static std::map<PodmanEngine, std::optional<Environment>> environments;
  // An absent Podman is remembered too, as an empty optional. When setUp throws, nothing is
  // stored, because the right side is evaluated first, and the next call runs the script again.
  if (!environments.count(engine)) environments[engine] = setUp(engine);
  return environments.at(engine);
}

}  // namespace tarvane::testing
