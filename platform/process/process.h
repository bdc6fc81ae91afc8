#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"

namespace tarvane::process {

// How long what is left of a build may take to end by itself, after an
// interrupt or once its first process has ended, before it is ended by
// force. On Windows under the system's limit for a console's close (about
// five seconds), so that the scratch directory is gone before the system
// ends the program.
#ifdef _WIN32
inline constexpr std::chrono::milliseconds kEndGrace = std::chrono::seconds(3);
#else
inline constexpr std::chrono::milliseconds kEndGrace = std::chrono::seconds(5);
#endif

// A child to start: argv[0] is looked up on the executable search path
// (`PATH`) unless it holds a directory part.
struct Command {
  std::vector<std::string> argv;
  std::string directory;  // working directory; empty keeps the program's own
  // Variables set for the child, or removed from its environment (no
  // value); the rest of the program's environment is passed on unchanged.
  std::map<std::string, std::optional<std::string>> environment = {};
  // Within an InterruptScope: how long the child's processes may take to
  // end after an interrupt, or after the child itself has ended, before
  // they are ended by force.
  std::chrono::milliseconds endGrace = kEndGrace;
  // Within an InterruptScope: called from the wait, at least once a second,
  // while the child runs and no interrupt has come; empty: nothing.
  std::function<void()> whileWaiting = {};
  // Where the child's standard output goes: nowhere but the program's own
  // when null; otherwise collected here, through a pipe read while the
  // child runs, up to kMostOutput bytes (what follows is read and dropped).
  std::string* output = nullptr;
};

// The most of a child's standard output that `run` keeps (Command::output).
inline constexpr std::size_t kMostOutput = std::size_t{1} << 20;

// Starts the command with the program's own standard output (or the pipe of
// Command::output) and standard error, its environment with the command's
// variables, standard input from the null device, and waits for it. Success when it exits with 0;
// Error::childExit(N) when it exits with N; the start failure otherwise. A
// program not found on the search path gives
// `exec: "NAME": executable file not found in %PATH%`.
//
// Within an InterruptScope on POSIX the child leads a process group of its
// own, and `run` returns only when no process of that group is left: every
// interrupt recorded is sent to the whole group, processes left behind by
// the child are sent SIGTERM once it has ended, and whatever is left
// `endGrace` after either is killed with SIGKILL. On Linux, processes of the
// group whose parent ends come back to this program to be waited for.
Error run(const Command& command);

// For its lifetime an interrupt does not end the program: SIGINT, SIGTERM and
// SIGHUP on POSIX (Ctrl-C, Ctrl-Break and console close on Windows) are
// recorded instead. A child that `run` is waiting for still receives the
// interrupt, and `run` waits for it to end, so that the caller can clean up
// and report. A child is not started once an interrupt has been recorded.
// The previous handling comes back when the scope ends; on POSIX an
// interrupt that `interrupted` never reported is then raised again, so that
// it still ends the program as it would have. One scope at a time: making a
// second one while one lives throws std::logic_error (kOneScopeAtATime) and
// leaves the first in force.
inline constexpr char kOneScopeAtATime[] = "an InterruptScope is already in force: one at a time";
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

  // Success while no interrupt has come; after one, the error "interrupted"
  // with the conventional exit status (128 + the signal number on POSIX).
  Error interrupted() const;
};

// Looks up `name` on the executable search path as `run` does.
// Returns the path to start, or nothing (also for a program that `run`
// refuses because a relative entry of the path found it).
std::optional<std::string> lookPath(const std::string& name);

// The value of an environment variable; nothing when it is not set.
std::optional<std::string> lookupEnvironment(const std::string& name);

// The names of the program's environment variables, as they are spelt there.
std::vector<std::string> environmentNames();

// The program's command-line words in UTF-8, the program path first. On
// Windows they are read from the wide command line, so that characters
// outside the ANSI code page survive; elsewhere they are argv as given.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace tarvane::process
