#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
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
// passing interrupts on to the build is done by the waiting loop.
struct InterruptState {
  bool active = false;
  std::atomic<int> received{0};                  // the first interrupt's number
  std::atomic<bool> forward[kInterruptCount]{};  // recorded, not yet passed on
  bool reported = false;                         // `interrupted` has told of it
  int wakeup[2] = {-1, -1};                      // a pipe, readable after any signal
  bool installed[kInterruptCount] = {};
  struct sigaction previous[kInterruptCount] = {};
  struct sigaction previousChild = {};
};
InterruptState interrupts;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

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

// The build runs as a process group of its own, so nothing reaches it
// directly, not even a terminal's Ctrl-C: every interrupt is passed on.
void onInterrupt(int number) {
  const int saved = errno;
  int none = 0;
  interrupts.received.compare_exchange_strong(none, number);
  interrupts.forward[interruptIndex(number)].store(true);
  wake();
  errno = saved;
}

void onChildEnd(int) {
  const int saved = errno;
  wake();
  errno = saved;
}

// Sends the interrupts recorded since the last call to the process group;
// true when there was one.
bool forwardInterrupts(pid_t group) {
  bool any = false;
  for (std::size_t i = 0; i < kInterruptCount; ++i) {
    if (interrupts.forward[i].exchange(false)) {
      ::kill(-group, kInterrupts[i]);
      any = true;
    }
  }
  return any;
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

// Waits for a child outside any InterruptScope.
Error waitForChild(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return Error::failure("wait: " + cause(errno));
  }
  return childResult(status);
}

// Collects every process of the group that has ended and was this
// program's child: the leader (looked for by its id too, in case it left
// its group), and processes that came back to this program.
Error reapGroup(pid_t leader, std::optional<int>* leaderStatus) {
  int status = 0;
  if (!leaderStatus->has_value()) {
    pid_t done;
    while ((done = ::waitpid(leader, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done < 0) return Error::failure("wait: " + cause(errno));
    if (done == leader) *leaderStatus = status;
  }
  while (true) {
    const pid_t done = ::waitpid(-leader, &status, WNOHANG);
    if (done == leader) *leaderStatus = status;
    if (done > 0) continue;
    if (done == 0 || errno == ECHILD) return {};
    if (errno != EINTR) return Error::failure("wait: " + cause(errno));
  }
}

bool groupIsEmpty(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

// Waits within an InterruptScope for the child `leader` and every other
// process of its group, and turns the leader's status into the result. It
// sleeps on the wake-up pipe between looks, passing interrupts on as they
// come; after an interrupt, or once the leader has ended with processes
// left, the rest get `grace` before SIGKILL, and SIGKILL as long again.
Error waitForGroup(pid_t leader, std::chrono::milliseconds grace) {
  using Clock = std::chrono::steady_clock;
  std::optional<int> leaderStatus;
  bool leftoversTold = false;
  std::optional<Clock::time_point> killAt;
  std::optional<Clock::time_point> giveUpAt;
  while (true) {
    if (forwardInterrupts(leader) && !killAt) killAt = Clock::now() + grace;
    if (Error error = reapGroup(leader, &leaderStatus); error.failed()) return error;
    if (leaderStatus) {
      if (groupIsEmpty(leader)) return childResult(*leaderStatus);
      // The build is over when its leader is: what it left behind goes too,
      // also after an interrupt, which a background job of a shell ignores.
      if (!leftoversTold) {
        ::kill(-leader, SIGTERM);
        leftoversTold = true;
        if (!killAt) killAt = Clock::now() + grace;
      }
    }
    const Clock::time_point now = Clock::now();
    if (killAt && now >= *killAt && !giveUpAt) {
      ::kill(-leader, SIGKILL);
      giveUpAt = now + grace;
    }
    if (giveUpAt && now >= *giveUpAt) {
      // Only a process stuck in the kernel outlives SIGKILL this long.
      if (leaderStatus) return childResult(*leaderStatus);
      return Error::failure("wait: the build did not end after SIGKILL");
    }
    // A signal after the looks above writes to the pipe, so the poll cannot
    // sleep through it. Processes of the group that are not this program's
    // children end unannounced: looked for often once the leader is gone.
    // The long timeout only matters where SIGCHLD cannot arrive (blocked in
    // the mask this program was started with).
    std::chrono::milliseconds timeout(leaderStatus ? 10 : 1000);
    if (const std::optional<Clock::time_point> next = giveUpAt ? giveUpAt : killAt) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
      timeout = std::clamp(left, std::chrono::milliseconds(1), timeout);
    }
    pollfd wakeup = {interrupts.wakeup[0], POLLIN, 0};
    if (::poll(&wakeup, 1, static_cast<int>(timeout.count())) < 0 && errno != EINTR) {
      return Error::failure("wait: " + cause(errno));
    }
    drainWakeups();
  }
}

// For its lifetime, on Linux, a process whose parent ends comes back to this
// program rather than to init, so that a build's processes can be waited for.
class Subreaper {
 public:
  Subreaper() {
#ifdef __linux__
    int already = 0;
    if (::prctl(PR_GET_CHILD_SUBREAPER, &already) == 0 && already == 0) {
      set_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    }
#endif
  }
  ~Subreaper() {
#ifdef __linux__
    if (set_) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
#endif
  }
  Subreaper(const Subreaper&) = delete;
  Subreaper& operator=(const Subreaper&) = delete;

 private:
  bool set_ = false;
};

// The program's environment with `variables` set.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& variables) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (variables.count(std::string(text.substr(0, text.find('=')))) == 0) entries.emplace_back(text);
  }
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  return entries;
}

// Owns one of posix_spawn's settings for the duration of one start.
template <typename Setting, int (*initialize)(Setting*), int (*destroy)(Setting*)>
class SpawnSetting {
 public:
  SpawnSetting() { initialize(&setting_); }
  ~SpawnSetting() { destroy(&setting_); }
  SpawnSetting(const SpawnSetting&) = delete;
  SpawnSetting& operator=(const SpawnSetting&) = delete;
  Setting* get() { return &setting_; }

 private:
  Setting setting_;
};
using FileActions =
    SpawnSetting<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init, ::posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnSetting<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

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
  std::vector<std::string> variables;
  std::vector<char*> envp;
  if (!command.environment.empty()) {
    variables = childEnvironment(command.environment);
    for (std::string& entry : variables) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  SpawnAttributes attributes;
  if (interrupts.active) {
    ::posix_spawnattr_setpgroup(attributes.get(), 0);
    ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
  }

  // Once interrupted, nothing more is started.
  const int before = interrupts.received.load();
  if (before != 0) return Error::withStatus("interrupted", static_cast<std::uint32_t>(128 + before));
  std::optional<Subreaper> subreaper;
  if (interrupts.active) subreaper.emplace();
  pid_t child = -1;
  int failure = ::posix_spawn(&child, program.c_str(), actions.get(), attributes.get(), argv.data(),
                              envp.empty() ? environ : envp.data());
  if (failure != 0) return Error::failure("fork/exec " + program + ": " + cause(failure));
  // An interrupt that came while the child was being started is passed on
  // by the first look of the wait.
  if (!interrupts.active) return waitForChild(child);
  return waitForGroup(child, command.endGrace);
}

InterruptScope::InterruptScope() {
  if (interrupts.active) return;
  // Without the pipe the program keeps the usual handling of interrupts.
  if (::pipe2(interrupts.wakeup, O_CLOEXEC | O_NONBLOCK) != 0) return;
  interrupts.received.store(0);
  interrupts.reported = false;
  for (std::atomic<bool>& flag : interrupts.forward) flag.store(false);

  struct sigaction child = {};
  child.sa_handler = onChildEnd;
  child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  ::sigemptyset(&child.sa_mask);
  ::sigaction(SIGCHLD, &child, &interrupts.previousChild);

  struct sigaction handler = {};
  handler.sa_handler = onInterrupt;
  handler.sa_flags = SA_RESTART;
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
  const int unreported = interrupts.reported ? 0 : interrupts.received.load();
  interrupts.received.store(0);
  ::close(interrupts.wakeup[0]);
  ::close(interrupts.wakeup[1]);
  interrupts.wakeup[0] = -1;
  interrupts.wakeup[1] = -1;
  // Came too late for the caller to see: it takes its usual course now.
  if (unreported != 0) ::raise(unreported);
}

Error InterruptScope::interrupted() const {
  const int number = interrupts.received.load();
  if (number == 0) return {};
  interrupts.reported = true;
  return Error::withStatus("interrupted", static_cast<std::uint32_t>(128 + number));
}

}  // namespace tarvane::process
