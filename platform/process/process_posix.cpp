#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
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

// The interrupts that an InterruptScope catches.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kInterruptCount = std::size(kInterrupts);

// What the signal handlers share with the rest of the program. The handlers
// only store into lock-free atomics and write a byte to the wake-up pipe;
// forwarding to the child is done by the waiting loop.
struct InterruptState {
  bool active = false;
  std::atomic<int> received{0};                  // the first interrupt's number
  std::atomic<bool> forward[kInterruptCount]{};  // sent to this process alone
  std::atomic<pid_t> child{0};                   // the child being waited for
  int wakeup[2] = {-1, -1};                      // a pipe, readable after any signal
  bool installed[kInterruptCount] = {};
  struct sigaction previous[kInterruptCount] = {};
  struct sigaction previousChild = {};
};
InterruptState interrupts;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<pid_t>::is_always_lock_free);

std::size_t interruptIndex(int number) {
  for (std::size_t i = 0; i < kInterruptCount; ++i) {
    if (kInterrupts[i] == number) return i;
  }
  return 0;
}

void wake() {
  const char byte = 0;
  ssize_t written = ::write(interrupts.wakeup[1], &byte, 1);
  (void)written;  // a full pipe is readable already
}

void onInterrupt(int number, siginfo_t* info, void*) {
  const int saved = errno;
  int none = 0;
  interrupts.received.compare_exchange_strong(none, number);
  // A terminal's Ctrl-C reaches the whole foreground process group, the
  // child included; a signal sent to this process by kill(2) or sigqueue(3)
  // would not reach the child without being passed on.
  if ((info->si_code == SI_USER || info->si_code == SI_QUEUE) && info->si_pid != interrupts.child.load()) {
    interrupts.forward[interruptIndex(number)].store(true);
  }
  wake();
  errno = saved;
}

void onChildEnd(int) {
  const int saved = errno;
  wake();
  errno = saved;
}

void forwardInterrupts(pid_t child) {
  for (std::size_t i = 0; i < kInterruptCount; ++i) {
    if (interrupts.forward[i].exchange(false)) ::kill(child, kInterrupts[i]);
  }
}

void drainWakeups() {
  char bytes[64];
  while (::read(interrupts.wakeup[0], bytes, sizeof bytes) > 0) {
  }
}

Error childResult(int status) {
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

// Waits for the child to end and turns its status into the result. This is
// the one place where the program waits for a child. Within an
// InterruptScope it sleeps on the wake-up pipe between looks at the child,
// passing interrupts on as they come, and never gives up on the child.
Error waitForChild(pid_t child) {
  int status = 0;
  while (true) {
    const int options = interrupts.active ? WNOHANG : 0;
    pid_t done = ::waitpid(child, &status, options);
    if (done == child) return childResult(status);
    if (done < 0) {
      if (errno == EINTR) continue;
      return Error::failure("wait: " + cause(errno));
    }
    // Still running. A signal after this point writes to the pipe, so the
    // poll below cannot sleep through it.
    forwardInterrupts(child);
    // The timeout only matters where SIGCHLD cannot arrive (blocked in the
    // mask this program was started with): the child is then still noticed.
    pollfd wakeup = {interrupts.wakeup[0], POLLIN, 0};
    if (::poll(&wakeup, 1, 1000) < 0 && errno != EINTR) return Error::failure("wait: " + cause(errno));
    drainWakeups();
  }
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

  // Once interrupted, nothing more is started.
  const int before = interrupts.received.load();
  if (before != 0) return Error::withStatus("interrupted", static_cast<std::uint32_t>(128 + before));
  pid_t child = -1;
  int failure = ::posix_spawn(&child, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (failure != 0) return Error::failure("fork/exec " + program + ": " + cause(failure));
  interrupts.child.store(child);
  // An interrupt that came while the child was being started may have missed it.
  if (const int during = interrupts.received.load(); before == 0 && during != 0 && interrupts.active) {
    interrupts.forward[interruptIndex(during)].store(true);
  }
  Error result = waitForChild(child);
  interrupts.child.store(0);
  return result;
}

InterruptScope::InterruptScope() {
  if (interrupts.active) return;
  // Without the pipe the program keeps the usual handling of interrupts.
  if (::pipe2(interrupts.wakeup, O_CLOEXEC | O_NONBLOCK) != 0) return;
  interrupts.received.store(0);
  for (std::atomic<bool>& flag : interrupts.forward) flag.store(false);

  struct sigaction child = {};
  child.sa_handler = onChildEnd;
  child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  ::sigemptyset(&child.sa_mask);
  ::sigaction(SIGCHLD, &child, &interrupts.previousChild);

  struct sigaction handler = {};
  handler.sa_sigaction = onInterrupt;
  handler.sa_flags = SA_SIGINFO | SA_RESTART;
  ::sigemptyset(&handler.sa_mask);
  for (int number : kInterrupts) ::sigaddset(&handler.sa_mask, number);
  for (std::size_t i = 0; i < kInterruptCount; ++i) {
    struct sigaction current = {};
    ::sigaction(kInterrupts[i], nullptr, &current);
    // A signal ignored at start (a background job, nohup) stays ignored.
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
    interrupts.installed[i] = ::sigaction(kInterrupts[i], &handler, &interrupts.previous[i]) == 0;
  }
  interrupts.active = true;
}

InterruptScope::~InterruptScope() {
  if (!interrupts.active) return;
  for (std::size_t i = 0; i < kInterruptCount; ++i) {
    if (interrupts.installed[i]) ::sigaction(kInterrupts[i], &interrupts.previous[i], nullptr);
    interrupts.installed[i] = false;
  }
  ::sigaction(SIGCHLD, &interrupts.previousChild, nullptr);
  interrupts.active = false;
  interrupts.received.store(0);
  ::close(interrupts.wakeup[0]);
  ::close(interrupts.wakeup[1]);
  interrupts.wakeup[0] = -1;
  interrupts.wakeup[1] = -1;
}

Error InterruptScope::interrupted() const {
  const int number = interrupts.received.load();
  if (number == 0) return {};
  return Error::withStatus("interrupted", static_cast<std::uint32_t>(128 + number));
}

}  // namespace tarvane::process
