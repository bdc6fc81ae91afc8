// The POSIX half of InterruptScope: SIGINT, SIGTERM, SIGHUP and SIGQUIT are
// recorded by handlers that only store into lock-free atomics and write a
// byte to a wake-up pipe; the waiting loop passes them on to the build's
// process group and waits for every process of it.
//
// The build's group is not the terminal's foreground group, so the terminal
// reaches it only through this program: its keys (Ctrl-C, Ctrl-\, Ctrl-Z)
// come here and are passed on, and its settings must not stop the build
// either. Within a scope SIGTTOU and SIGTTIN are ignored, and children
// inherit that: with `stty tostop` a background write would otherwise stop
// the build at its first line of output, and this program would wait for it
// for ever.

#include "platform/process/interrupt_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/process/output_pipe.h"
#include "platform/process/process.h"

namespace tarvane::process {

namespace {

// The name by which a signal is reported, as in "signal: killed".
std::string signalName(int number) {
  const char* description = ::strsignal(number);
  std::string name = description != nullptr ? description : "signal " + std::to_string(number);
  if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

// The interrupts that an InterruptScope catches.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The terminal's job-control signals that would stop a background build.
constexpr int kTerminalStops[] = {SIGTTOU, SIGTTIN};
constexpr std::size_t kInterruptCount = std::size(kInterrupts);

// What the signal handlers share with the rest of the program. The handlers
// only store into lock-free atomics and write a byte to the wake-up pipe;
// passing interrupts on to the build is done by the waiting loop.
struct InterruptState {
  bool active = false;
  std::atomic<int> received{0};                  // the first interrupt's number
  std::atomic<bool> forward[kInterruptCount]{};  // recorded, not yet passed on
  std::atomic<bool> reported{false};             // `interrupted` has told of it (asked from any thread)
  int wakeup[2] = {-1, -1};                      // a pipe, readable after any signal
  bool installed[kInterruptCount] = {};
  struct sigaction previous[kInterruptCount] = {};
  struct sigaction previousChild = {};
  struct sigaction previousTerminalStops[std::size(kTerminalStops)] = {};
  // Ctrl-Z: the build's group (0 while none runs) stops with this program
  // and continues with it.
  std::atomic<pid_t> build{0};
  bool stopInstalled = false;
  struct sigaction previousStop = {};
  struct sigaction previousContinue = {};
};
InterruptState scopeState;
// An InterruptScope lives, in force or not (without its wake-up pipe).
std::atomic<bool> scopeAlive{false};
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
  ssize_t written = ::write(scopeState.wakeup[1], &byte, 1);
  (void)written;  // a full pipe is readable already
}

// The build runs as a process group of its own, so nothing reaches it
// directly, not even a terminal's Ctrl-C: every interrupt is passed on.
void onInterrupt(int number) {
  const int saved = errno;
  int none = 0;
  scopeState.received.compare_exchange_strong(none, number);
  scopeState.forward[interruptIndex(number)].store(true);
  wake();
  errno = saved;
}

// Ctrl-Z, or SIGTSTP from elsewhere: the build stops first, then this
// program stops as the default action would stop it; whoever continues this
// program (the shell's `fg` or `bg`) continues the build with it. Only
// async-signal-safe calls: sigaction, sigprocmask, kill and raise.
void onStop(int number) {
  const int saved = errno;
  const pid_t build = scopeState.build.load();
  if (build > 0) ::kill(-build, SIGTSTP);
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  ::sigemptyset(&byDefault.sa_mask);
  struct sigaction mine = {};
  ::sigaction(number, &byDefault, &mine);
  sigset_t stop;
  sigset_t before;
  ::sigemptyset(&stop);
  ::sigaddset(&stop, number);
  ::sigprocmask(SIG_UNBLOCK, &stop, &before);
  // Stops here. In an orphaned process group the kernel discards the stop
  // and this returns at once: the build then continues at once too.
  ::raise(number);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(number, &mine, nullptr);
  if (build > 0) ::kill(-build, SIGCONT);
  errno = saved;
}

// This program was continued after any stop, SIGSTOP included: so is the
// build, which is never left stopped while this program waits for it.
void onContinue(int) {
  const int saved = errno;
  const pid_t build = scopeState.build.load();
  if (build > 0) ::kill(-build, SIGCONT);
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
    if (scopeState.forward[i].exchange(false)) {
      ::kill(-group, kInterrupts[i]);
      any = true;
    }
  }
  return any;
}

void drainWakeups() {
  char bytes[64];
  while (::read(scopeState.wakeup[0], bytes, sizeof bytes) > 0) {
  }
}

// Collects every process of the group that has ended and was this
// program's child: the leader (looked for by its id too, in case it left
// its group), and processes that came back to this program. A child seen
// stopped sets `stopped`.
Error reapGroup(pid_t leader, std::optional<int>* leaderStatus, bool* stopped) {
  int status = 0;
  if (!leaderStatus->has_value()) {
    pid_t done;
    while ((done = ::waitpid(leader, &status, WNOHANG | WUNTRACED)) < 0 && errno == EINTR) {
    }
    if (done < 0) return Error::failure("wait: " + systemCause(errno));
    if (done == leader && WIFSTOPPED(status)) *stopped = true;
    if (done == leader && !WIFSTOPPED(status)) *leaderStatus = status;
  }
  while (true) {
    const pid_t done = ::waitpid(-leader, &status, WNOHANG | WUNTRACED);
    if (done > 0 && WIFSTOPPED(status)) *stopped = true;
    if (done == leader && !WIFSTOPPED(status)) *leaderStatus = status;
    if (done > 0) continue;
    if (done == 0 || errno == ECHILD) return {};
    if (errno != EINTR) return Error::failure("wait: " + systemCause(errno));
  }
}

bool groupIsEmpty(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

}  // namespace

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

Error waitForBuild(pid_t leader, std::chrono::milliseconds grace, const std::function<void()>& whileWaiting,
                   OutputPipe* output) {
  using Clock = std::chrono::steady_clock;
  scopeState.build.store(leader);
  struct BuildGone {
    ~BuildGone() { scopeState.build.store(0); }
  } buildGone;
  std::optional<int> leaderStatus;
  bool leftoversTold = false;
  std::optional<Clock::time_point> killAt;
  std::optional<Clock::time_point> giveUpAt;
  while (true) {
    if (forwardInterrupts(leader) && !killAt) killAt = Clock::now() + grace;
    bool stopped = false;
    if (Error error = reapGroup(leader, &leaderStatus, &stopped); error.failed()) return error;
    // This program runs, so the build must too: a stop that did not come
    // with this program's own (a SIGSTOP sent to make, say) would otherwise
    // leave it waiting silently for ever.
    if (stopped) ::kill(-leader, SIGCONT);
    if (leaderStatus) {
      if (groupIsEmpty(leader)) {
        if (output != nullptr) output->readAvailable();
        return childResult(*leaderStatus);
      }
      // The build is over when its leader is: what it left behind goes too,
      // also after an interrupt, which a background job of a shell ignores.
      if (!leftoversTold) {
        ::kill(-leader, SIGTERM);
        leftoversTold = true;
        if (!killAt) killAt = Clock::now() + grace;
      }
    }
    if (whileWaiting && !leaderStatus && !killAt) whileWaiting();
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
    pollfd looks[] = {{scopeState.wakeup[0], POLLIN, 0}, {output != nullptr ? output->ownEnd() : -1, POLLIN, 0}};
    if (::poll(looks, std::size(looks), static_cast<int>(timeout.count())) < 0 && errno != EINTR) {
      return Error::failure("wait: " + systemCause(errno));
    }
    drainWakeups();
    if (output != nullptr) output->readAvailable();
  }
}

namespace interrupts {

bool active() { return scopeState.active; }

int recorded() { return scopeState.received.load(); }

Subreaper::Subreaper() {
#ifdef __linux__
  int already = 0;
  if (::prctl(PR_GET_CHILD_SUBREAPER, &already) == 0 && already == 0) {
    set_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  }
#endif
}

Subreaper::~Subreaper() {
#ifdef __linux__
  if (set_) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
#endif
}

}  // namespace interrupts

namespace {

// A pipe whose ends are closed on exec and never block.
bool makeWakeupPipe(int ends[2]) {
  if (::pipe(ends) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(ends[i], F_SETFL, O_NONBLOCK) != 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      return false;
    }
  }
  return true;
}

bool ignoredAtStart(int number) {
  struct sigaction current = {};
  ::sigaction(number, nullptr, &current);
  return !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
}

}  // namespace

InterruptScope::InterruptScope() {
  // One scope at a time: a second one could neither take the handlers over
  // nor give them back without tearing down the first.
  if (scopeAlive.exchange(true)) throw std::logic_error(kOneScopeAtATime);
  // Without the pipe the program keeps the usual handling of interrupts.
  if (!makeWakeupPipe(scopeState.wakeup)) return;
  scopeState.received.store(0);
  scopeState.reported = false;
  for (std::atomic<bool>& flag : scopeState.forward) flag.store(false);

  // Told of stopped children too, so that the wait sees a stopped build.
  struct sigaction child = {};
  child.sa_handler = onChildEnd;
  child.sa_flags = SA_RESTART;
  ::sigemptyset(&child.sa_mask);
  ::sigaction(SIGCHLD, &child, &scopeState.previousChild);

  struct sigaction handler = {};
  handler.sa_handler = onInterrupt;
  handler.sa_flags = SA_RESTART;
  ::sigemptyset(&handler.sa_mask);
  for (int number : kInterrupts) ::sigaddset(&handler.sa_mask, number);
  for (std::size_t i = 0; i < kInterruptCount; ++i) {
    // A signal ignored at start (a background job, nohup) stays ignored.
    if (ignoredAtStart(kInterrupts[i])) continue;
    scopeState.installed[i] = ::sigaction(kInterrupts[i], &handler, &scopeState.previous[i]) == 0;
  }

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  for (std::size_t i = 0; i < std::size(kTerminalStops); ++i) {
    ::sigaction(kTerminalStops[i], &ignore, &scopeState.previousTerminalStops[i]);
  }

  // Where Ctrl-Z is ignored (no job control), it stays so.
  if (!ignoredAtStart(SIGTSTP)) {
    struct sigaction stop = {};
    stop.sa_handler = onStop;
    stop.sa_flags = SA_RESTART;
    ::sigemptyset(&stop.sa_mask);
    struct sigaction resume = stop;
    resume.sa_handler = onContinue;
    scopeState.stopInstalled = ::sigaction(SIGTSTP, &stop, &scopeState.previousStop) == 0;
    if (scopeState.stopInstalled) ::sigaction(SIGCONT, &resume, &scopeState.previousContinue);
  }
  scopeState.active = true;
}

InterruptScope::~InterruptScope() {
  // Without its wake-up pipe the scope changed nothing.
  if (!scopeState.active) {
    scopeAlive.store(false);
    return;
  }
  for (std::size_t i = 0; i < kInterruptCount; ++i) {
    if (scopeState.installed[i]) ::sigaction(kInterrupts[i], &scopeState.previous[i], nullptr);
    scopeState.installed[i] = false;
  }
  ::sigaction(SIGCHLD, &scopeState.previousChild, nullptr);
  for (std::size_t i = 0; i < std::size(kTerminalStops); ++i) {
    ::sigaction(kTerminalStops[i], &scopeState.previousTerminalStops[i], nullptr);
  }
  if (scopeState.stopInstalled) {
    ::sigaction(SIGTSTP, &scopeState.previousStop, nullptr);
    ::sigaction(SIGCONT, &scopeState.previousContinue, nullptr);
    scopeState.stopInstalled = false;
  }
  scopeState.active = false;
  scopeAlive.store(false);
  const int unreported = scopeState.reported ? 0 : scopeState.received.load();
  scopeState.received.store(0);
  ::close(scopeState.wakeup[0]);
  ::close(scopeState.wakeup[1]);
  scopeState.wakeup[0] = -1;
  scopeState.wakeup[1] = -1;
  // Came too late for the caller to see: it takes its usual course now.
  if (unreported != 0) ::raise(unreported);
}

Error InterruptScope::interrupted() const {
  const int number = scopeState.received.load();
  if (number == 0) return {};
  scopeState.reported = true;
  return Error::withStatus("interrupted", static_cast<std::uint32_t>(128 + number));
}

}  // namespace tarvane::process
