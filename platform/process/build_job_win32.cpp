#include "platform/process/build_job_win32.h"

#include "platform/base/win32.h"
#include "platform/process/interrupt_win32.h"
#include "platform/process/output_pipe.h"

namespace tarvane::process {

namespace {

Error jobFailure() { return Error::failure("job object: " + win32::systemMessage(::GetLastError())); }

}  // namespace

BuildJob::~BuildJob() {
  if (job_ != nullptr) ::CloseHandle(job_);
  if (port_ != nullptr) ::CloseHandle(port_);
}

Error BuildJob::create() {
  job_ = ::CreateJobObjectW(nullptr, nullptr);
  if (job_ == nullptr) return jobFailure();
  // A process that asks to leave the job (a server meant to outlive the
  // build) may; one that does not is ended with the job.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (!::SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) return jobFailure();
  port_ = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (port_ == nullptr) return jobFailure();
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT notifications{job_, port_};
  if (!::SetInformationJobObject(job_, JobObjectAssociateCompletionPortInformation, &notifications,
                                 sizeof notifications)) {
    return jobFailure();
  }
  return {};
}

Error BuildJob::adopt(HANDLE process) {
  if (!::AssignProcessToJobObject(job_, process)) return jobFailure();
  return {};
}

bool BuildJob::empty() const {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  return ::QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                     nullptr) &&
         accounting.ActiveProcesses == 0;
}

bool BuildJob::waitUntilEmpty(ULONGLONG deadline) const {
  for (;;) {
    if (empty()) return true;
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) return false;
    // Every notification (a process started or ended) is a reason to look
    // again; the system does not promise to deliver each of them, so the
    // count decides, not the message.
    DWORD message = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* detail = nullptr;
    if (::GetQueuedCompletionStatus(port_, &message, &key, &detail, static_cast<DWORD>(deadline - now)) &&
        message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
      return true;
    }
  }
}

void BuildJob::terminate(UINT status) const { ::TerminateJobObject(job_, status); }

Error waitForBuild(const BuildJob& job, HANDLE first, std::chrono::milliseconds grace,
                   const std::function<void()>& whileWaiting, OutputPipe* output) {
  const HANDLE ends[] = {first, interrupts::recordedEvent()};
  const DWORD look = output != nullptr ? kOutputLookMs : whileWaiting ? kLookEveryMs : INFINITE;
  ULONGLONG nextLook = ::GetTickCount64() + kLookEveryMs;
  Error failure;
  for (;;) {
    const DWORD woken = ::WaitForMultipleObjects(2, ends, FALSE, look);
    if (output != nullptr) output->readAvailable();
    if (woken == WAIT_TIMEOUT) {
      // Without output to read every timeout is a look.
      const ULONGLONG now = ::GetTickCount64();
      if (whileWaiting && (output == nullptr || now >= nextLook)) {
        whileWaiting();
        nextLook = now + kLookEveryMs;
      }
      continue;
    }
    if (woken == WAIT_FAILED) failure = Error::failure("wait: " + win32::systemMessage(::GetLastError()));
    break;
  }
  if (!job.waitUntilEmpty(::GetTickCount64() + static_cast<ULONGLONG>(grace.count()))) {
    job.terminate(interrupts::kControlCExit);
    job.waitUntilEmpty(::GetTickCount64() + kEndingBoundMs);
  }
  if (output != nullptr) output->readAvailable();
  if (failure.failed()) return failure;
  DWORD status = 0;
  const DWORD waited = ::WaitForSingleObject(first, kEndingBoundMs);
  if (waited != WAIT_OBJECT_0) {
    return Error::failure("wait: " + win32::systemMessage(waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : ::GetLastError()));
  }
  if (!::GetExitCodeProcess(first, &status)) return Error::failure("wait: " + win32::systemMessage(::GetLastError()));
  // Ctrl-Break and the console's close reach the build directly too; one
  // that ended it is an interrupt of this run, whichever process saw it first.
  if (status == interrupts::kControlCExit) interrupts::noteBuildInterrupted();
  if (status != 0) return Error::childExit(status);
  return {};
}

}  // namespace tarvane::process
