#include "platform/process/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/files/files.h"

extern char** environ;

namespace tarvane::process {

namespace {

std::string cause(int error) { return std::strerror(error); }

bool isExecutableFile(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

// The name by which a signal is reported, as in "signal: killed".
std::string signalName(int number) {
  const char* description = ::strsignal(number);
  std::string name = description != nullptr ? description : "signal " + std::to_string(number);
  if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

// Waits for the child to end and turns its status into the result. This is
// the one place where the program waits for a child.
Error waitForChild(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return Error::failure("wait: " + cause(errno));
  }
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    if (code == 0) return {};
    return Error::childExit(static_cast<std::uint32_t>(code));
  }
  if (WIFSIGNALED(status)) {
    int number = WTERMSIG(status);
    return Error::withStatus("signal: " + signalName(number), static_cast<std::uint32_t>(128 + number));
  }
  return Error::failure("wait: unexpected status " + std::to_string(status));
}

// Owns the spawn attributes for the duration of one start.
class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

std::optional<std::string> lookupEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    return std::nullopt;
  }
  std::string path = lookupEnvironment("PATH").value_or("");
  // An empty or absent PATH names no directory at all, not the current one.
  if (path.empty()) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    std::size_t colon = rest.find(':');
    std::string_view element = rest.substr(0, colon);
    // An empty element stands for the current directory.
    std::string candidate = element.empty() ? "./" + name : files::joinPath(element, name);
    if (candidate.find('/') == std::string::npos) candidate = "./" + candidate;
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

Error run(const Command& command) {
  if (command.argv.empty()) return Error::failure("exec: no command");
  const std::string& name = command.argv[0];
  std::string program = name;
  if (name.find('/') == std::string::npos) {
    std::optional<std::string> found = lookPath(name);
    if (!found) return Error::failure("exec: \"" + name + "\": executable file not found in %PATH%");
    program = *found;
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
      return Error::failure("chdir " + command.directory + ": " + cause(errno));
    }
  }

  FileActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!command.directory.empty()) {
    ::posix_spawn_file_actions_addchdir_np(actions.get(), command.directory.c_str());
  }
  std::vector<char*> argv;
  argv.reserve(command.argv.size() + 1);
  for (const std::string& word : command.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  pid_t child = -1;
  int failure = ::posix_spawn(&child, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (failure != 0) return Error::failure("fork/exec " + program + ": " + cause(failure));
  return waitForChild(child);
}

}  // namespace tarvane::process
