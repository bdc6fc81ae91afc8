#include "testsupport/docker_env.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "testsupport/testsupport.h"

namespace tarvane::testing {

namespace {

std::string engineDirectory() { return buildDirectory() + "/docker"; }

// Whoever starts the engine stops it. A program that uses the engine holds
// a shared lock on DIR/users while it runs; one that started the engine
// (outside CTest's fixture, which starts and stops it itself) leaves the
// mark DIR/started-by-a-test. At its exit each user that can take the lock
// alone, and so is the last, stops an engine that carries the mark. A user
// that comes meanwhile waits for the lock, then starts the engine anew.
class EngineUse {
 public:
  EngineUse() {
    ::mkdir(engineDirectory().c_str(), 0755);
    lock_ = ::open((engineDirectory() + "/users").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_ >= 0) ::flock(lock_, LOCK_SH);
  }
  ~EngineUse() {
    if (lock_ < 0) return;
    if (::flock(lock_, LOCK_EX | LOCK_NB) == 0 && pathExists(engineDirectory() + "/started-by-a-test")) {
      RunOptions options;
      options.timeoutSeconds = 300;
      runProgram({"bash", sourceDirectory() + "/scripts/docker-env.sh", "stop", engineDirectory()}, options);
    }
    ::close(lock_);
  }
  EngineUse(const EngineUse&) = delete;
  EngineUse& operator=(const EngineUse&) = delete;

 private:
  int lock_ = -1;
};

Environment start() {
  static EngineUse use;
  const std::string script = sourceDirectory() + "/scripts/docker-env.sh";
  RunOptions options;
  options.timeoutSeconds = 900;
  RunResult result = runProgram({"bash", script, "start", engineDirectory()}, options);
  if (result.status != 0) {
    throw std::runtime_error(script + " start failed with status " + std::to_string(result.status) + ":\n" +
                             result.err);
  }
  Environment environment = exportedVariables(result.out);
  if (!environment.count("DOCKER_HOST") || !environment.count("TARVANE_REGISTRY")) {
    throw std::runtime_error(script + " start printed no DOCKER_HOST or TARVANE_REGISTRY:\n" + result.out);
  }
  if (environment.count("TARVANE_ENGINE_STARTED")) writeFile(engineDirectory() + "/started-by-a-test", "");
  environment.erase("TARVANE_ENGINE_STARTED");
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
