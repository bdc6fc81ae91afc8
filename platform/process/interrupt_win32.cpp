// The Windows half of InterruptScope: console control events. The build runs
// in a process group of its own (see process_win32.cpp), where Ctrl-C is
// disabled, so the console's Ctrl-C reaches this program alone; it is
// recorded before the run can see the build end because of it, and passed on
// to the build's group as Ctrl-Break. Ctrl-Break and the console's close,
// which the system sends to every process of the console, take the same road.

#include "platform/process/interrupt_win32.h"

#include <stdexcept>

#include "platform/process/process.h"

namespace tarvane::process {

namespace interrupts {

BOOL(WINAPI* passOn)(DWORD event, DWORD group) = ::GenerateConsoleCtrlEvent;

namespace {

// Everything below is read and written under `lock`: the handler runs on a
// thread of its own, and passing an interrupt on must not race with the start
// or the end of the build whose group it names.
SRWLOCK lock = SRWLOCK_INIT;
bool active = false;  // a scope is alive
DWORD status = 0;     // kControlCExit once an event has come
DWORD buildGroup = 0;

// Both live as long as the program: a close handler may still wait on one.
HANDLE makeEvent() { return ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
HANDLE scopeEnded() {
  static const HANDLE event = makeEvent();
  return event;
}

class Locked {
 public:
  Locked() { ::AcquireSRWLockExclusive(&lock); }
  ~Locked() { ::ReleaseSRWLockExclusive(&lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

void record() {
  if (status == 0) status = kControlCExit;
  ::SetEvent(recordedEvent());
}

}  // namespace

HANDLE recordedEvent() {
  static const HANDLE event = makeEvent();
  return event;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: break;
    default: return FALSE;
  }
  {
    Locked locked;
    // Past the end of the scope the usual handling comes back.
    if (!active) return FALSE;
    record();
    if (buildGroup != 0) passOn(CTRL_BREAK_EVENT, buildGroup);
  }
  // The system ends the process when the handler of a close returns (or
  // after about five seconds): hold it until the run has cleaned up.
  if (event == CTRL_CLOSE_EVENT) ::WaitForSingleObject(scopeEnded(), INFINITE);
  return TRUE;
}

bool beginBuild(DWORD group) {
  Locked locked;
  if (status != 0) return false;
  buildGroup = group;
  return true;
}

void endBuild() {
  Locked locked;
  buildGroup = 0;
}

void noteBuildInterrupted() {
  Locked locked;
  if (active) record();
}

DWORD recorded() {
  Locked locked;
  return status;
}

}  // namespace interrupts

InterruptScope::InterruptScope() {
  {
    interrupts::Locked locked;
    // One scope at a time: a second one would end the first with its own end.
    if (interrupts::active) throw std::logic_error(kOneScopeAtATime);
    interrupts::active = true;
    interrupts::status = 0;
    ::ResetEvent(interrupts::recordedEvent());
    ::ResetEvent(interrupts::scopeEnded());
  }
  ::SetConsoleCtrlHandler(interrupts::onConsoleEvent, TRUE);
}

InterruptScope::~InterruptScope() {
  ::SetConsoleCtrlHandler(interrupts::onConsoleEvent, FALSE);
  {
    interrupts::Locked locked;
    interrupts::active = false;
    interrupts::status = 0;
    ::ResetEvent(interrupts::recordedEvent());
  }
  ::SetEvent(interrupts::scopeEnded());
}

Error InterruptScope::interrupted() const {
  const DWORD status = interrupts::recorded();
  if (status == 0) return {};
  return Error::withStatus("interrupted", status);
}

}  // namespace tarvane::process
