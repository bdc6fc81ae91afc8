#pragma once

// The one way tests run a program: the built tarvane, make, go, launchers,
// engines and stand-ins. Each standard stream of the child is a pipe, a
// socket, a file, the null device or a pseudo-terminal; the child runs in a
// process group of its own (a session of its own, with the terminal as its
// controlling terminal, when it has one), with every signal at its default
// unless the test starts it with some ignored, and is killed with its whole
// group when its time is up. The program is looked up on the child's PATH;
// the test process's own environment is never changed. Writing the input
// never raises SIGPIPE in the test: a child that ends without reading it
// simply does not get it.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvane::testing {

// Variables to set (a value) or to remove (nothing) in a child's
// environment; every other variable is inherited from the test process.
using Environment = std::map<std::string, std::optional<std::string>>;

// Where one standard stream of the child goes.
struct Stream {
  enum class Kind { Pipe, Socket, File, Null, Terminal };
  Kind kind = Kind::Pipe;
  std::string path;  // Kind::File: read as input; created or truncated as output

  static Stream pipe() { return {Kind::Pipe, ""}; }
  // One end of a connected pair of Unix stream sockets; otherwise like a
  // pipe.
  static Stream socket() { return {Kind::Socket, ""}; }
  static Stream file(std::string path) { return {Kind::File, std::move(path)}; }
  static Stream null() { return {Kind::Null, ""}; }
  // The slave side of one pseudo-terminal, shared by every stream that
  // names it.
  static Stream terminal() { return {Kind::Terminal, ""}; }
};

struct RunOptions {
  std::string directory;  // empty: the test's own
  Environment environment;
  // Bytes for standard input: into its pipe or socket, or typed on the
  // terminal when `in` is the terminal. With `in` left at the null device,
  // giving input makes standard input a pipe.
  std::optional<std::string> input;
  Stream in = Stream::null();
  Stream out = Stream::pipe();
  Stream err = Stream::pipe();
  int timeoutSeconds = 600;  // from the start; then the child's group is killed
  // Signals that the child starts with ignored, as under nohup. The child
  // then sees its own path as argv[0].
  std::vector<int> ignoredSignals;
};

struct RunResult {
  int status = -1;        // exit status, or 128 + signal when killed
  std::string out;        // standard output, when it is a pipe
  std::string err;        // standard error, when it is a pipe
  std::string terminal;   // what the pseudo-terminal showed, CR LF as it came
  bool timedOut = false;  // killed at the timeout; `err` then ends with a note
};

// A program started and not yet waited for.
class Child {
 public:
  // Starts argv[0] (looked up on the child's PATH when it holds no '/').
  // Throws std::runtime_error when it cannot be started.
  Child(const std::vector<std::string>& argv, const RunOptions& options = {});
  // A child still running is killed with its group and reaped.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Its process id, which is also the id of its process group.
  pid_t pid() const { return pid_; }

  // Sends a signal to the child alone, not to its group. Throws
  // std::runtime_error when it cannot be sent.
  void signal(int number);

  // Types `keys` on the child's terminal now, as a user at the keyboard
  // would: the interrupt character, say, makes the terminal itself signal
  // the child's foreground process group. Throws when the child has no
  // terminal or the keys cannot be written within ten seconds.
  void typeOnTerminal(const std::string& keys);

  // Collects the child's outputs until the terminal has shown `text` since
  // the start, at most for `limit`; whether it has. What was collected is
  // part of wait()'s result.
  bool waitForTerminal(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60));

  // Writes the input, collects the outputs and waits for the child to end.
  // Pipes are read only here and in waitForTerminal: a child that fills one
  // waits until then. After the timeout the group is killed; reading then
  // stops within a few seconds even when a process outside the group keeps a
  // pipe open.
  RunResult wait();

 private:
  void killAndReap();
  // One round of feeding the input and collecting the outputs and the
  // child's end, waiting at most until `untilMs`.
  void pollOnce(long long untilMs);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int in_ = -1, out_ = -1, err_ = -1, terminal_ = -1;
  std::string input_;  // for the input pipe or socket
  std::size_t inputWritten_ = 0;
  std::string typed_;  // for the terminal
  std::size_t typedWritten_ = 0;
  RunResult collected_;
  int timeoutSeconds_ = 0;
  long long startedMs_ = 0;
  bool reaped_ = false;
  int status_ = -1;
};

// Starts the program and waits for it.
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace tarvane::testing
