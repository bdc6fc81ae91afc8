#include "testsupport/podman_env.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "testsupport/testsupport.h"

namespace tarvane::testing {

namespace {

// Undoes the backslash quoting of bash's printf %q for plain paths.
std::string unquote(const std::string& text) {
  if (text.rfind("$'", 0) == 0) throw std::runtime_error("unexpected quoting in " + text);
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    result += text[i];
  }
  return result;
}

std::optional<Environment> setUp() {
  if (!onPath("podman")) return std::nullopt;
  std::string script = sourceDirectory() + "/scripts/podman-env.sh";
  RunResult result = runProgram({"bash", script, buildDirectory() + "/podman"});
  if (result.status != 0) {
    throw std::runtime_error(script + " failed with status " + std::to_string(result.status) + ":\n" + result.err);
  }
  Environment environment;
  std::istringstream lines(result.out);
  const std::string prefix = "export ";
  for (std::string line; std::getline(lines, line);) {
    std::size_t equals = line.find('=');
    if (line.rfind(prefix, 0) != 0 || equals == std::string::npos) continue;
    environment[line.substr(prefix.size(), equals - prefix.size())] = unquote(line.substr(equals + 1));
  }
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

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    if (directory.empty()) directory = ".";
    if (access((directory + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace tarvane::testing
