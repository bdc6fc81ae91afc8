#pragma once

// What the POSIX halves of `run` and InterruptScope share. Within a scope the
// child leads a process group of its own; the wait passes every recorded
// interrupt on to that group and returns only once the group is empty.

#include <sys/types.h>

#include <chrono>

#include "platform/base/error.h"

namespace tarvane::process {

// What a child's wait status reports: success for exit status 0,
// Error::childExit(N) for N, "signal: NAME" with 128 + N for signal N.
Error childResult(int waitStatus);

namespace interrupts {

// Whether an InterruptScope is in force.
bool active();

// The number of the first interrupt recorded in the scope; 0 while none.
int recorded();

// Waits for the child `leader` and every other process of its group, and
// turns the leader's status into the result. Interrupts are passed on to the
// group as they come; after one, or once the leader has ended with
// processes left, the rest get `grace` before SIGKILL, and SIGKILL as long
// again.
Error waitForGroup(pid_t leader, std::chrono::milliseconds grace);

// For its lifetime, on Linux, a process whose parent ends comes back to this
// program rather than to init, so that a build's processes can be waited for.
class Subreaper {
 public:
  Subreaper();
  ~Subreaper();
  Subreaper(const Subreaper&) = delete;
  Subreaper& operator=(const Subreaper&) = delete;

 private:
  bool set_ = false;
};

}  // namespace interrupts
}  // namespace tarvane::process
