// The Windows half of InterruptScope: console control events. The child
// shares the console and its process group, so it gets Ctrl-C and
// Ctrl-Break itself; this program only survives them and waits for it.

#include <windows.h>

#include "platform/process/process.h"

namespace tarvane::process {

namespace {

// The status of a program ended by Ctrl-C (STATUS_CONTROL_C_EXIT).
constexpr LONG kControlCExit = static_cast<LONG>(0xC000013AL);

volatile LONG received = 0;  // kControlCExit once an event has come
HANDLE runEnded = nullptr;   // set when the scope ends

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: ::InterlockedCompareExchange(&received, kControlCExit, 0); return TRUE;
    case CTRL_CLOSE_EVENT:
      ::InterlockedCompareExchange(&received, kControlCExit, 0);
      // The system ends the process when this returns (or after about five
      // seconds): hold it until the run has removed its scratch directory.
      ::WaitForSingleObject(runEnded, INFINITE);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

InterruptScope::InterruptScope() {
  ::InterlockedExchange(&received, 0);
  // Never closed: a close handler may still be waiting on it.
  if (runEnded == nullptr) runEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::ResetEvent(runEnded);
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

InterruptScope::~InterruptScope() {
  ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  ::SetEvent(runEnded);
}

Error InterruptScope::interrupted() const {
  const LONG status = ::InterlockedCompareExchange(&received, 0, 0);
  if (status == 0) return {};
  return Error::withStatus("interrupted", static_cast<std::uint32_t>(status));
}

}  // namespace tarvane::process
