// bench_timed [--show] -- PROGRAM ARGS... [--then PROGRAM ARGS...]...
//
// Starts each command in turn (looked up on PATH, standard input from the
// null device, output discarded unless --show), waits for it, and prints one
// line: the wall time of the whole sequence in nanoseconds, then for each
// command its exit status and its CPU time (user plus system, including the
// children it waited for) in microseconds. Exits 0 when every command
// started; the statuses are for the caller to judge.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

extern char** environ;

namespace {

long long nanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

long long microseconds(const timeval& value) {
  return static_cast<long long>(value.tv_sec) * 1000000LL + value.tv_usec;
}

struct Outcome {
  int status = 0;
  long long cpu = 0;
};

}  // namespace

int main(int argc, char** argv) {
  bool show = false;
  int first = 1;
  for (; first < argc; ++first) {
    if (std::strcmp(argv[first], "--show") == 0) {
      show = true;
    } else if (std::strcmp(argv[first], "--") == 0) {
      ++first;
      break;
    } else {
      std::fprintf(stderr, "bench_timed: unknown option %s\n", argv[first]);
      return 2;
    }
  }
  std::vector<std::vector<char*>> commands(1);
  for (int i = first; i < argc; ++i) {
    if (std::strcmp(argv[i], "--then") == 0) {
      commands.emplace_back();
    } else {
      commands.back().push_back(argv[i]);
    }
  }
  for (std::vector<char*>& command : commands) {
    if (command.empty()) {
      std::fprintf(stderr, "bench_timed: empty command\n");
      return 2;
    }
    command.push_back(nullptr);
  }

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!show) {
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }

  std::vector<Outcome> outcomes;
  const long long start = nanoseconds();
  for (std::vector<char*>& command : commands) {
    pid_t child = 0;
    int failure = ::posix_spawnp(&child, command[0], &actions, nullptr, command.data(), environ);
    if (failure != 0) {
      std::fprintf(stderr, "bench_timed: cannot start %s: %s\n", command[0], std::strerror(failure));
      return 1;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0) {
      if (errno != EINTR) {
        std::perror("bench_timed: wait4");
        return 1;
      }
    }
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.cpu = microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
    outcomes.push_back(outcome);
  }
  const long long wall = nanoseconds() - start;
  ::posix_spawn_file_actions_destroy(&actions);

  std::printf("%lld", wall);
  for (const Outcome& outcome : outcomes) std::printf(" %d %lld", outcome.status, outcome.cpu);
  std::printf("\n");
  return 0;
}
