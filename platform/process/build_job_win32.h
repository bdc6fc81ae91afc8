#pragma once

// The processes of one build, held in a job object: every process that the
// build starts belongs to it, unless started to break away from it, so the
// program can wait until none is left and end what remains. Closing the job
// (also when this program is ended) ends every process still in it.

#include <windows.h>

#include <chrono>
#include <functional>

#include "platform/base/error.h"

namespace tarvane::process {

class OutputPipe;

// How long processes ended by force may take to be gone: a bound for a
// system that fails to end them, never reached otherwise.
constexpr DWORD kEndingBoundMs = 10000;
// How often the wait looks up from the build for its caller.
constexpr DWORD kLookEveryMs = 1000;
// How often it reads a child's output that it collects.
constexpr DWORD kOutputLookMs = 10;

class BuildJob {
 public:
  BuildJob() = default;
  ~BuildJob();
  BuildJob(const BuildJob&) = delete;
  BuildJob& operator=(const BuildJob&) = delete;

  // Creates the job. Errors read "job object: cause".
  Error create();
  // Puts a process, created suspended, into the job before it runs.
  Error adopt(HANDLE process);
  // True once no process of the job is left; false when some still are at
  // `deadline` (a GetTickCount64 value).
  bool waitUntilEmpty(ULONGLONG deadline) const;
  // Ends every process of the job with `status`.
  void terminate(UINT status) const;

 private:
  bool empty() const;

  HANDLE job_ = nullptr;
  HANDLE port_ = nullptr;  // the job's notifications
};

// Waits until no process of the build is left and returns the result of its
// first process, as `run` reports it. After an interrupt, or once the first
// process has ended, the rest of the build has `grace` to end by itself; what
// is left then is ended. This is the one place where the program waits for a
// child; the POSIX half has its namesake (interrupt_posix.h). `whileWaiting`,
// when set, is called every kLookEveryMs while the first process runs and no
// interrupt has come. `output`, when set, is read every kOutputLookMs (a
// pipe cannot be waited for), and once more when the job is empty.
Error waitForBuild(const BuildJob& job, HANDLE first, std::chrono::milliseconds grace,
                   const std::function<void()>& whileWaiting = {}, OutputPipe* output = nullptr);

}  // namespace tarvane::process
