/*
 * Starts a program in its own process group, feeds its input, collects its output and ends it at a
 * time limit. The constructor wires the three streams to pipes, sockets, files or a terminal and
 * spawns the child. After that pollOnce moves the bytes and notices the exit, driven by wait or
 * waitForTerminal, so nothing is read between those calls. A descriptor of -1 means closed or not
 * used, and reaped_ tells whether status_ holds the exit status.
 */
#include "testsupport/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tarvane::testing {

namespace {

// How long reading goes on after the group was killed: a process outside
// the group may hold a pipe open for ever.
constexpr long long kDrainAfterKillMs = 5000;

// Monotonic, so setting the system clock neither shortens nor stretches a deadline.
long long nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

// For the posix_spawn family, whose functions return the error number instead of setting errno.
void check(int result, const char* what) {
  if (result != 0) fail(what, result);
}

// Resetting the descriptor makes a second close harmless and takes the stream out of later polls.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Starts from this process's own variables. An override with a value replaces or adds one, and an
// override without a value removes it. The map leaves one entry for each name.
std::vector<std::string> childEnvironment(const Environment& overrides) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : overrides) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

// The program as execvp would find it on the child's PATH.
std::string resolve(const std::string& program, const std::vector<std::string>& environment,
                    const std::string& directory) {
  if (program.find('/') != std::string::npos) return program;
  std::string path = "/bin:/usr/bin";  // execvp's choice when PATH is unset
  for (const std::string& entry : environment) {
    if (entry.rfind("PATH=", 0) == 0) path = entry.substr(5);
  }
  std::istringstream entries(path);
  for (std::string entry; std::getline(entries, entry, ':');) {
    // An empty PATH entry means the current directory.
    if (entry.empty()) entry = ".";
    std::string candidate = entry + "/" + program;
    // A relative entry is taken from the child's working directory.
    if (entry[0] != '/' && !directory.empty()) candidate = directory + "/" + candidate;
    struct stat info;
    // Directories usually pass the X_OK test as well, hence the check for a regular file.
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  throw std::runtime_error("cannot start " + program + ": not found on the child's PATH " + path);
}

// Writes what the reader takes without blocking. A reader that has gone
// gives EPIPE, never SIGPIPE: the signal is blocked in this thread for the
// write, and the one the write raised is taken back before unblocking.
// Returns the bytes written, 0 when the pipe is full, -1 when the reader has
// gone or the write failed.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipeSignal, saved, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved);
  ssize_t written = ::write(fd, data, size);
  // Saved at once, since the calls below may change errno.
  const int error = errno;
  // A SIGPIPE that was pending before the write is not ours to take, so it is left for its owner.
  if (written < 0 && error == EPIPE && !alreadyPending) {
    const timespec none{};
    while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (written >= 0) return written;
  return error == EAGAIN || error == EINTR ? 0 : -1;
}

// Follows the shell's convention: exit code 3 gives 3, death by SIGKILL (9) gives 128 + 9 = 137.
int decodeStatus(const siginfo_t& info) { return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status; }

}  // namespace

// Either leaves a running child with its pidfd open or throws with the descriptors closed. The
// destructor does not run when a constructor throws, so each failure path cleans up by itself.
Child::Child(const std::vector<std::string>& argv, const RunOptions& options)
    : timeoutSeconds_(options.timeoutSeconds) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  using Kind = Stream::Kind;
  // Input bytes with standard input left at Null get a pipe; other kinds stay as asked and are
  // checked next.
  const Stream in = options.input && options.in.kind == Kind::Null ? Stream::pipe() : options.in;
  if (options.input && in.kind != Kind::Pipe && in.kind != Kind::Socket && in.kind != Kind::Terminal) {
    throw std::runtime_error("input bytes need standard input on a pipe, a socket or the terminal");
  }
  (in.kind == Kind::Terminal ? typed_ : input_) = options.input.value_or("");
  const Stream* streams[3] = {&in, &options.out, &options.err};
  const bool withTerminal =
      std::any_of(std::begin(streams), std::end(streams), [](const Stream* s) { return s->kind == Kind::Terminal; });

  std::vector<std::string> environment = childEnvironment(options.environment);
  const std::string program = resolve(argv[0], environment, options.directory);
  std::string executable = program;
  std::vector<std::string> command = argv;
  if (!options.ignoredSignals.empty()) {
    // posix_spawn can only set signals to their defaults: env(1) sets these
    // ignored, then runs the program in the same process.
    std::string numbers;
    for (int number : options.ignoredSignals) numbers += (numbers.empty() ? "" : ",") + std::to_string(number);
    // env gets the path already resolved, so it does no search of its own. With signals 1 and 2
    // the command becomes: env --ignore-signal=1,2 -- PROGRAM ARGS.
    command.front() = program;
    command.insert(command.begin(), {"env", "--ignore-signal=" + numbers, "--"});
    executable = "/usr/bin/env";
  }

  // The parent's ends of the pipes and the terminal, and the child's.
  int parentEnd[3] = {-1, -1, -1};
  int childEnd[3] = {-1, -1, -1};
  int slave = -1;
  std::string slaveName;
  auto closeAll = [&] {
    for (int i = 0; i < 3; ++i) {
      closeFd(parentEnd[i]);
      closeFd(childEnd[i]);
    }
    closeFd(slave);
  };
  try {
    if (withTerminal) {
      char name[128];
      if (openpty(&terminal_, &slave, name, nullptr, nullptr) != 0) fail("openpty", errno);
      // Close-on-exec keeps these ends out of other programs this process may start; a stray copy
      // of the slave would delay the end of the terminal's output.
      fcntl(terminal_, F_SETFD, FD_CLOEXEC);
      fcntl(slave, F_SETFD, FD_CLOEXEC);
      slaveName = name;
    }
    for (int i = 0; i < 3; ++i) {
      int ends[2];
      if (streams[i]->kind == Kind::Pipe) {
        if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe", errno);
      } else if (streams[i]->kind == Kind::Socket) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) fail("socketpair", errno);
      } else {
        continue;
      }
      // A pipe is read at ends[0] and written at ends[1], so for standard input the child takes
      // ends[0] and for the two outputs ends[1]. A socket pair works either way round.
      parentEnd[i] = i == 0 ? ends[1] : ends[0];
      childEnd[i] = i == 0 ? ends[0] : ends[1];
    }

    posix_spawn_file_actions_t actions;
    check(posix_spawn_file_actions_init(&actions), "file actions");
    posix_spawnattr_t attributes;
    check(posix_spawnattr_init(&attributes), "spawn attributes");
    int spawnError = 0;
    // File actions run in the order they are added. The streams are opened before the change of
    // directory below, so a relative File path counts from this process's directory, not from the
    // child's.
    for (int i = 0; i < 3 && spawnError == 0; ++i) {
      switch (streams[i]->kind) {
        case Kind::Pipe:
        case Kind::Socket: spawnError = posix_spawn_file_actions_adddup2(&actions, childEnd[i], i); break;
        case Kind::File:
          spawnError = posix_spawn_file_actions_addopen(&actions, i, streams[i]->path.c_str(),
                                                        i == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
          break;
        case Kind::Null:
          spawnError = posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
          break;
        case Kind::Terminal:
          // Opened by the new session's leader, the terminal becomes its
          // controlling terminal.
          spawnError = posix_spawn_file_actions_addopen(&actions, i, slaveName.c_str(), O_RDWR, 0);
          break;
      }
    }
    if (spawnError == 0 && !options.directory.empty()) {
      spawnError = posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
    }
    // Comes after the dup2 actions, which still need the higher descriptors as their sources.
    if (spawnError == 0) spawnError = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals and the blocked mask survive exec, so both are reset; otherwise the child
    // would inherit whatever this process had set.
    if (spawnError == 0) spawnError = posix_spawnattr_setsigdefault(&attributes, &all);
    if (spawnError == 0) spawnError = posix_spawnattr_setsigmask(&attributes, &none);
    if (spawnError == 0) spawnError = posix_spawnattr_setpgroup(&attributes, 0);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // A new session also makes the child the leader of a new group. In both cases the group's
    // number is pid_, which is what kill(-pid_) relies on.
    flags |= withTerminal ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    if (spawnError == 0) spawnError = posix_spawnattr_setflags(&attributes, flags);

    // These arrays only point into command and environment, so neither may change before
    // posix_spawn has returned.
    std::vector<char*> args;
    for (const std::string& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (spawnError == 0) {
      spawnError = posix_spawn(&pid_, executable.c_str(), &actions, &attributes, args.data(), envp.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) fail("cannot start " + argv[0], spawnError);
  } catch (...) {
    closeAll();
    closeFd(terminal_);
    throw;
  }
  startedMs_ = nowMs();
  // As long as this process held the child's ends, the output pipes would never reach end of file.
  for (int i = 0; i < 3; ++i) closeFd(childEnd[i]);
  closeFd(slave);
  in_ = parentEnd[0];
  out_ = parentEnd[1];
  err_ = parentEnd[2];
  // glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  // The child is already running here, so it is killed and reaped before the throw.
  if (pidfd_ < 0) {
    const int error = errno;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    for (int* fd : {&in_, &out_, &err_, &terminal_}) closeFd(*fd);
    fail("pidfd_open", error);
  }
  // Without O_NONBLOCK a write larger than the free space would block, and the child's output
  // would go unread meanwhile.
  if (in_ >= 0) fcntl(in_, F_SETFL, O_NONBLOCK);
  if (terminal_ >= 0) fcntl(terminal_, F_SETFL, O_NONBLOCK);
  // No input: the pipe's end of file at once.
  if (in_ >= 0 && input_.empty()) closeFd(in_);
}

// A child that was not waited for, for example because a test threw, is killed with its group
// here.
Child::~Child() {
  if (!reaped_) killAndReap();
  closeFd(in_);
  closeFd(out_);
  closeFd(err_);
  closeFd(terminal_);
  closeFd(pidfd_);
}

void Child::killAndReap() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  // SIGKILL cannot be caught; a child in an uninterruptible wait is left
  // behind after ten seconds rather than hang the test.
  if (pidfd_ >= 0) {
    // A pidfd becomes readable when its process ends, which gives a wait with a limit that waitid
    // lacks.
    pollfd exited = {pidfd_, POLLIN, 0};
    poll(&exited, 1, 10000);
  }
  siginfo_t info{};
  // With WNOHANG, waitid also returns 0 when the child is still running; the zeroed si_pid then
  // tells the two cases apart.
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG) == 0 && info.si_pid == pid_) {
    status_ = decodeStatus(info);
    reaped_ = true;
  }
}

// Reaches the child alone, not its group. The pidfd keeps meaning this process even if its number
// is used again.
void Child::signal(int number) {
  if (reaped_) throw std::runtime_error("process " + std::to_string(pid_) + " has ended");
  if (syscall(SYS_pidfd_send_signal, pidfd_, number, nullptr, 0) != 0) fail("pidfd_send_signal", errno);
}

// Writes straight to the terminal, apart from the input queued in typed_, and reads no output
// meanwhile. The ten seconds cover the whole text.
void Child::typeOnTerminal(const std::string& keys) {
  if (terminal_ < 0) throw std::runtime_error("the child has no terminal to type on");
  std::size_t written = 0;
  const long long until = nowMs() + 10000;
  while (written < keys.size()) {
    if (nowMs() >= until) throw std::runtime_error("the terminal took no keys for ten seconds");
    pollfd writable = {terminal_, POLLOUT, 0};
    poll(&writable, 1, 100);
    ssize_t n = ::write(terminal_, keys.data() + written, keys.size() - written);
    if (n > 0) written += static_cast<std::size_t>(n);
    if (n < 0 && errno != EAGAIN && errno != EINTR) fail("write to the terminal", errno);
  }
}

// Searches everything the terminal has shown so far, so text that came before the call counts. The
// output stays collected for wait. False means that the limit passed or the terminal closed first.
bool Child::waitForTerminal(const std::string& text, std::chrono::seconds limit) {
  const long long until = nowMs() + std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  for (;;) {
    if (collected_.terminal.find(text) != std::string::npos) return true;
    if (terminal_ < 0 || nowMs() >= until) return false;
    pollOnce(until);
  }
}

// One round: waits for something to happen, at most until untilMs, then serves each ready
// descriptor once. Callers loop and test their own condition after it.
void Child::pollOnce(long long untilMs) {
  // Input goes into its pipe or socket, and is typed on the terminal.
  const bool typing = terminal_ >= 0 && typedWritten_ < typed_.size();
  std::vector<pollfd> fds;
  for (int fd : {out_, err_}) {
    if (fd >= 0) fds.push_back({fd, POLLIN, 0});
  }
  if (terminal_ >= 0) fds.push_back({terminal_, static_cast<short>(POLLIN | (typing ? POLLOUT : 0)), 0});
  if (in_ >= 0) fds.push_back({in_, POLLOUT, 0});
  // An ended process keeps its pidfd readable, so it leaves the set once reaped.
  if (!reaped_) fds.push_back({pidfd_, POLLIN, 0});
  // The clamp matters at both ends: a negative timeout would make poll wait for ever, so a limit
  // passed 30 ms ago gives 0, and a distant one gives at most a second.
  if (poll(fds.data(), fds.size(), static_cast<int>(std::clamp(untilMs - nowMs(), 0LL, 1000LL))) < 0 &&
      errno != EINTR) {
    fail("poll", errno);
  }
  for (const pollfd& p : fds) {
    if (p.revents == 0) continue;
    if (p.fd == pidfd_) {
      siginfo_t info{};
      if (waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) == 0 && info.si_pid == pid_) {
        status_ = decodeStatus(info);
        reaped_ = true;
      }
    } else if (p.fd == in_) {
      // A write may be partial: if 65536 of 100000 bytes fit, inputWritten_ becomes 65536 and the
      // next ready round offers the other 34464.
      ssize_t n = writeWithoutSigpipe(in_, input_.data() + inputWritten_, input_.size() - inputWritten_);
      if (n > 0) inputWritten_ += static_cast<std::size_t>(n);
      // Everything written, or the reader has gone: input not wanted.
      if (n < 0 || inputWritten_ == input_.size()) closeFd(in_);
    } else {
      if (p.fd == terminal_ && (p.revents & POLLOUT) && typing) {
        ssize_t n = ::write(terminal_, typed_.data() + typedWritten_, typed_.size() - typedWritten_);
        if (n > 0) typedWritten_ += static_cast<std::size_t>(n);
        // Counting the rest as typed stops the attempts after a real error, while reading goes on.
        if (n < 0 && errno != EAGAIN && errno != EINTR) typedWritten_ = typed_.size();
      }
      // A hang-up can come without POLLIN. The read is still needed then, to fetch what is left
      // and to see the end that closes the descriptor.
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (n > 0) {
        std::string& sink = p.fd == out_ ? collected_.out : p.fd == err_ ? collected_.err : collected_.terminal;
        sink.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // A terminal whose every slave descriptor is closed reads EIO.
        closeFd(p.fd == out_ ? out_ : p.fd == err_ ? err_ : terminal_);
      }
    }
  }
}

// Finishes when the child is reaped and its output streams have ended, whichever comes last. A
// background process that holds a pipe therefore keeps it waiting up to the deadline. With a limit
// of 60 seconds the group is killed 60 seconds after the start, and reading stops some 5 seconds
// later at the latest.
RunResult Child::wait() {
  const long long deadline = startedMs_ + static_cast<long long>(timeoutSeconds_) * 1000;
  long long stopReading = -1;  // set once the group was killed
  for (;;) {
    // Standard input is left out: input the child never read does not hold up the result.
    const bool readingPending = out_ >= 0 || err_ >= 0 || terminal_ >= 0;
    if (reaped_ && !readingPending) break;
    const long long now = nowMs();
    // stopReading is still -1 only before the kill, so this happens once. The whole group is
    // killed, even when the child itself has ended, since its descendants may hold the pipes.
    if (stopReading < 0 && now >= deadline) {
      kill(-pid_, SIGKILL);
      collected_.timedOut = true;
      stopReading = now + kDrainAfterKillMs;
    }
    if (stopReading >= 0 && now >= stopReading) break;
    pollOnce(stopReading >= 0 ? stopReading : deadline);
  }
  // Reached when the time for draining ran out before the exit was seen.
  if (!reaped_) {
    killAndReap();
    if (!reaped_) throw std::runtime_error("process " + std::to_string(pid_) + " did not end after SIGKILL");
  }
  RunResult result = std::move(collected_);
  collected_ = {};
  result.status = status_;
  closeFd(in_);
  closeFd(out_);
  closeFd(err_);
  closeFd(terminal_);
  // Added after collection, so the note is the last thing in err.
  if (result.timedOut) result.err += "\n[killed after " + std::to_string(timeoutSeconds_) + " s]\n";
  return result;
}

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  // The temporary Child lives until wait has returned or thrown, and its destructor then releases
  // what is left.
  return Child(argv, options).wait();
}

}  // namespace tarvane::testing
