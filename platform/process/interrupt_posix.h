#pragma once

// What the POSIX halves of `run` and InterruptScope share. Within a scope the
// child leads a process group of its own; the wait passes every recorded
// interrupt on to that group and returns only once the group is empty.

#include <sys/types.h>

#include <chrono>
#include <functional>

#include "platform/base/error.h"

namespace tarvane::process {

class OutputPipe;

// What a child's wait status reports: success for exit status 0,
// Error::childExit(N) for N, "signal: NAME" with 128 + N for signal N.
Error childResult(int waitStatus);

// Waits for the child `leader` and every other process of its group, and
// turns the leader's status into the result. Interrupts are passed on to the
// group as they come; after one, or once the leader has ended with
// processes left, the rest get `grace` before SIGKILL, and SIGKILL as long
// again. This is the one place where the program waits for a build; the
// Windows half has its namesake (build_job_win32.h). `whileWaiting`, when
// set, is called on every wake-up (at least once a second) while the leader
// runs and no interrupt has come. `output`, when set, is read whenever it
// holds something, and once more when the group is gone.
Error waitForBuild(pid_t leader, std::chrono::milliseconds grace, const std::function<void()>& whileWaiting = {},
                   OutputPipe* output = nullptr);

namespace interrupts {

// Whether an InterruptScope is in force.
bool active();

// The number of the first interrupt recorded in the scope; 0 while none.
int recorded();

// For its lifetime, on Linux, a process whose parent ends comes back to this
// program rather than to init, so that its end is collected here at once.
// Elsewhere (macOS) it does nothing: such a process goes to init, and the
// wait still sees it through its process group (kill(-group, 0)), which it
// looks at every 10 ms once the leader is gone.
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
