#include "testsupport/docker_env.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <stdexcept>

#include "testsupport/testsupport.h"

namespace tarvane::testing {

namespace {

std::string engineDirectory(DockerEngine engine) {
  if (engine == DockerEngine::docker20) return buildDirectory() + "/docker";
  return buildDirectory() + "/docker-" + engineWord(engine);
}

// Whoever starts an engine stops it. A program that uses the engine holds
// a shared lock on DIR/users while it runs; one that started the engine
// (outside CTest's fixture, which starts and stops it itself) leaves the
// mark DIR/started-by-a-test. At its exit each user that can take the lock
// alone, and so is the last, stops an engine that carries the mark. A user
// that comes meanwhile waits for the lock, then starts the engine anew.
class EngineUse {
 public:
  explicit EngineUse(std::string directory) : directory_(std::move(directory)) {
    ::mkdir(directory_.c_str(), 0755);
    lock_ = ::open((directory_ + "/users").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_ >= 0) ::flock(lock_, LOCK_SH);
  }
  ~EngineUse() {
    if (lock_ < 0) return;
    if (::flock(lock_, LOCK_EX | LOCK_NB) == 0 && pathExists(directory_ + "/started-by-a-test")) {
      RunOptions options;
      options.timeoutSeconds = 300;
      runProgram({"bash", sourceDirectory() + "/scripts/docker-env.sh", "stop", directory_}, options);
    }
    ::close(lock_);
  }
  EngineUse(const EngineUse&) = delete;
  EngineUse& operator=(const EngineUse&) = delete;

 private:
  std::string directory_;
  int lock_ = -1;
};

Environment start(DockerEngine engine) {
  static std::map<DockerEngine, std::unique_ptr<EngineUse>> uses;
  const std::string directory = engineDirectory(engine);
  if (!uses.count(engine)) uses[engine] = std::make_unique<EngineUse>(directory);
  const std::string script = sourceDirectory() + "/scripts/docker-env.sh";
  RunOptions options;
  options.timeoutSeconds = 900;
  options.environment["TARVANE_DEBIAN13"] = debian13Directory();
  RunResult result = runProgram({"bash", script, "start", directory, engineWord(engine)}, options);
  if (result.status != 0) {
    throw std::runtime_error(script + " start failed with status " + std::to_string(result.status) + ":\n" +
                             result.err);
  }
  Environment environment = exportedVariables(result.out);
  if (!environment.count("DOCKER_HOST") || !environment.count("TARVANE_REGISTRY")) {
    throw std::runtime_error(script + " start printed no DOCKER_HOST or TARVANE_REGISTRY:\n" + result.out);
  }
  if (environment.count("TARVANE_ENGINE_STARTED")) writeFile(directory + "/started-by-a-test", "");
  environment.erase("TARVANE_ENGINE_STARTED");
  environment["DOCKER"] = std::nullopt;
  return environment;
}

}  // namespace

std::string engineWord(DockerEngine engine) {
  switch (engine) {
    case DockerEngine::docker20: return "20.10";
    case DockerEngine::docker26: return "26";
    case DockerEngine::docker26Containerd: return "26-containerd";
  }
  throw std::logic_error("no such Docker engine");
}

bool dockerEngineInstalled(DockerEngine engine) {
  if (!onPath("docker-registry")) return false;
  if (engine != DockerEngine::docker20) return pathExists(debian13Directory() + "/usr/sbin/dockerd");
  return onPath("dockerd") && onPath("docker");
}

const Environment& dockerEnvironment(DockerEngine engine) {
  static std::map<DockerEngine, Environment> environments;
  if (!environments.count(engine)) environments[engine] = start(engine);
  return environments.at(engine);
}

std::string registryAddress() { return *dockerEnvironment().at("TARVANE_REGISTRY"); }

void importTestImage(const std::string& tool, const std::string& name, const Environment& environment,
                     const std::string& user) {
  RunOptions options;
  options.environment = environment;
  std::vector<std::string> argv = {"bash", sourceDirectory() + "/scripts/test-image.sh", tool, name};
  if (!user.empty()) argv.push_back(user);
  RunResult imported = runProgram(argv, options);
  if (imported.status != 0) throw std::runtime_error("cannot import " + name + " with " + tool + ":\n" + imported.err);
}

}  // namespace tarvane::testing
