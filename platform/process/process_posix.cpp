// The POSIX half of the process layer: the search path, the environment,
// starting a child and waiting for it.

#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/files/files.h"
#include "platform/process/interrupt_posix.h"
#include "platform/process/output_pipe.h"
#include "platform/text/go_quote.h"

extern char** environ;

namespace tarvane::process {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

// Waits for a child outside any InterruptScope, reading its output first.
Error waitForChild(pid_t child, OutputPipe* output) {
  while (output != nullptr && output->ownEnd() >= 0) {
    pollfd readable = {output->ownEnd(), POLLIN, 0};
    if (::poll(&readable, 1, -1) < 0 && errno != EINTR) break;
    output->readAvailable();
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return Error::failure("wait: " + systemCause(errno));
  }
  return childResult(status);
}

// The program's environment with `variables` set or removed.
std::vector<std::string> childEnvironment(const std::map<std::string, std::optional<std::string>>& variables) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (variables.count(std::string(text.substr(0, text.find('=')))) == 0) entries.emplace_back(text);
  }
  for (const auto& [name, value] : variables) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

// Owns one of posix_spawn's settings for the duration of one start.
template <typename Setting, int (*initialize)(Setting*), int (*destroy)(Setting*)>
class SpawnSetting {
 public:
  SpawnSetting() : status_(initialize(&setting_)) {}
  ~SpawnSetting() {
    if (status_ == 0) destroy(&setting_);
  }
  SpawnSetting(const SpawnSetting&) = delete;
  SpawnSetting& operator=(const SpawnSetting&) = delete;
  // 0, or why the setting could not be made.
  int status() const { return status_; }
  Setting* get() { return &setting_; }

 private:
  Setting setting_;
  int status_;
};
using FileActions =
    SpawnSetting<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init, ::posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnSetting<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

// The child's working directory. glibc and macOS have the action under a
// name of their own; where neither does, the directory is refused rather
// than ignored.
int addChangeDirectory(posix_spawn_file_actions_t* actions, const std::string& directory) {
#if defined(__GLIBC__) || defined(__APPLE__)
  return ::posix_spawn_file_actions_addchdir_np(actions, directory.c_str());
#else
  (void)actions;
  (void)directory;
  return ENOSYS;
#endif
}

}  // namespace

std::optional<std::string> lookupEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> environmentNames() {
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    names.emplace_back(text.substr(0, text.find('=')));
  }
  return names;
}

namespace {

// What the search path gives for a name: the first executable file of that
// name, and the entry it was found through when that entry is relative (an
// empty one stands for the current directory).
struct Found {
  std::optional<std::string> path;
  std::optional<std::string> relativeEntry;
};

Found searchPath(const std::string& name) {
  std::string path = lookupEnvironment("PATH").value_or("");
  // An empty or absent PATH names no directory at all, not the current one.
  if (path.empty()) return {};
  std::string_view rest = path;
  while (true) {
    std::size_t colon = rest.find(':');
    std::string_view element = rest.substr(0, colon);
    std::string candidate = element.empty() ? "./" + name : files::joinPath(element, name);
    if (candidate.find('/') == std::string::npos) candidate = "./" + candidate;
    if (isExecutableFile(candidate)) {
      if (element.starts_with('/')) return {candidate, std::nullopt};
      return {candidate, std::string(element)};
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

}  // namespace

std::optional<std::string> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    return std::nullopt;
  }
  Found found = searchPath(name);
  if (found.relativeEntry) return std::nullopt;
  return found.path;
}

Error run(const Command& command) {
  if (command.argv.empty()) return Error::failure("exec: no command");
  const std::string& name = command.argv[0];
  std::string program = name;
  if (name.find('/') == std::string::npos) {
    Found found = searchPath(name);
    if (!found.path) return Error::failure("exec: \"" + name + "\": executable file not found in %PATH%");
    // As Go's exec.LookPath (its ErrDot): what a relative entry finds
    // depends on the directory the search happens to run in, and the
    // recipe's shell, which runs elsewhere, would find another program.
    if (found.relativeEntry) {
      return Error::failure("exec: \"" + name +
                            "\": cannot run executable found relative to current directory (through the relative "
                            "entry " +
                            text::quote(*found.relativeEntry) + " of PATH)");
    }
    program = *found.path;
  }
  // The child changes into its directory before it starts the program, so a
  // relative program path must be fixed against our own directory first.
  if (!files::isAbsolute(program) && !command.directory.empty()) {
    std::string here;
    if (Error error = files::currentDirectory(&here); error.failed()) return error;
    program = files::joinPath(here, program);
  }
  if (!command.directory.empty()) {
    struct stat info;
    if (::stat(command.directory.c_str(), &info) != 0) {
      return Error::failure("chdir " + command.directory + ": " + systemCause(errno));
    }
  }

  std::optional<OutputPipe> output;
  if (command.output != nullptr) {
    if (Error error = output.emplace(command.output).open(); error.failed()) return error;
  }
  FileActions actions;
  if (int failure = actions.status(); failure != 0) return Error::failure("posix_spawn: " + systemCause(failure));
  int failure = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (failure == 0 && output)
    failure = ::posix_spawn_file_actions_adddup2(actions.get(), output->childEnd(), STDOUT_FILENO);
  if (failure == 0 && !command.directory.empty()) failure = addChangeDirectory(actions.get(), command.directory);
  if (failure != 0) return Error::failure("posix_spawn: " + systemCause(failure));
  std::vector<char*> argv;
  argv.reserve(command.argv.size() + 1);
  for (const std::string& word : command.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  std::vector<char*> envp;
  if (!command.environment.empty()) {
    variables = childEnvironment(command.environment);
    for (std::string& entry : variables) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  SpawnAttributes attributes;
  failure = attributes.status();
  if (failure == 0 && interrupts::active()) {
    failure = ::posix_spawnattr_setpgroup(attributes.get(), 0);
    if (failure == 0) failure = ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
  }
  if (failure != 0) return Error::failure("posix_spawn: " + systemCause(failure));

  // Once interrupted, nothing more is started.
  const int before = interrupts::recorded();
  if (before != 0) return Error::withStatus("interrupted", static_cast<std::uint32_t>(128 + before));
  std::optional<interrupts::Subreaper> subreaper;
  if (interrupts::active()) subreaper.emplace();
  pid_t child = -1;
  failure = ::posix_spawn(&child, program.c_str(), actions.get(), attributes.get(), argv.data(),
                          envp.empty() ? environ : envp.data());
  if (failure != 0) return Error::failure("fork/exec " + program + ": " + systemCause(failure));
  OutputPipe* collected = output ? &*output : nullptr;
  if (collected != nullptr) collected->closeChildEnd();
  // An interrupt that came while the child was being started is passed on
  // by the first look of the wait.
  if (!interrupts::active()) return waitForChild(child, collected);
  return waitForBuild(child, command.endGrace, command.whileWaiting, collected);
}

}  // namespace tarvane::process
