/*
 * Builds the environment maps under which tests run Go without a network. goOfflineEnvironment is
 * the base: it runs the proxy script, then points Go's proxy and caches into one directory.
 * newestGoEnvironment lays its own PATH and telemetry setting over that base, and
 * goToolchainEnvironment picks those two out again for a caller that already holds the base. A
 * missing toolchain travels up as an empty string, an empty map and then nullopt, while a failing
 * proxy script throws.
 */
#include "testsupport/go_env.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "testsupport/testsupport.h"

namespace tarvane::testing {

std::map<std::string, std::optional<std::string>> goOfflineEnvironment() {
  static std::once_flag built;
  // Another build directory (the sanitizer build) may share a warm one.
  const char* shared = std::getenv("TARVANE_GO_OFFLINE");
  // A variable that is set but empty counts as unset.
  const std::string base =
      shared != nullptr && *shared != '\0' ? std::string(shared) : buildDirectory() + "/go-offline";
  // The script runs once per process, and concurrent callers wait for it. When the lambda throws,
  // the flag stays unset, so the next call tries again.
  std::call_once(built, [&] {
    RunResult result = runProgram({"bash", sourceDirectory() + "/scripts/go-offline.sh", base + "/proxy"});
    if (result.status != 0) {
      throw std::runtime_error("scripts/go-offline.sh failed with status " + std::to_string(result.status) + ": " +
                               result.err);
    }
  });
  return {
      {"GOPROXY", "file://" + base + "/proxy"},
      {"GOSUMDB", "off"},
      // -modcacherw: Go leaves its module cache read-only otherwise, and an
      // ordinary user could not remove the build directory.
      {"GOFLAGS", "-mod=mod -modcacherw"},
      {"GOCACHE", base + "/cache/build"},
      {"GOMODCACHE", base + "/cache/mod"},
      {"GOTOOLCHAIN", "local"},
      {"CGO_ENABLED", "0"},
  };
}

std::string newestGoBinDirectory() {
  std::ifstream named(buildDirectory() + "/newest-go/bin-directory");
  std::string directory;
  // An absent or empty file fails getline; a named directory without a go program in it counts as
  // absent too.
  if (!std::getline(named, directory) || !pathExists(directory + "/go")) return "";
  return directory;
}

std::map<std::string, std::optional<std::string>> newestGoEnvironment() {
  const std::string bin = newestGoBinDirectory();
  if (bin.empty()) return {};
  std::map<std::string, std::optional<std::string>> environment = goOfflineEnvironment();
  const char* path = std::getenv("PATH");
  environment["PATH"] = bin + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  environment["GOTELEMETRY"] = "off";
  return environment;
}

std::optional<std::map<std::string, std::optional<std::string>>> goToolchainEnvironment(GoToolchain toolchain) {
  // The empty map says there is nothing to add; nullopt below says the toolchain is absent.
  // Callers need the two kept apart.
  if (toolchain == GoToolchain::machine) return std::map<std::string, std::optional<std::string>>{};
  std::map<std::string, std::optional<std::string>> newest = newestGoEnvironment();
  if (newest.empty()) return std::nullopt;
  return std::map<std::string, std::optional<std::string>>{{"PATH", newest.at("PATH")},
                                                           {"GOTELEMETRY", newest.at("GOTELEMETRY")}};
}

std::string missingGoToolchain() {
  return "the newest Go that Debian carries is not there (bash scripts/debian-go.sh " + buildDirectory() +
         "/newest-go)";
}

}  // namespace tarvane::testing
