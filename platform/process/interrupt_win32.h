#pragma once

// What the Windows halves of `run` and InterruptScope share: the recorded
// console control event and the process group of the build being waited for.
// The console's own Ctrl-C reaches this program alone, because the build runs
// in a process group of its own, where Ctrl-C is disabled; the program
// records it and passes it on to that group as Ctrl-Break.

#include <windows.h>

namespace tarvane::process::interrupts {

// The status of a program ended by Ctrl-C or Ctrl-Break (STATUS_CONTROL_C_EXIT).
constexpr DWORD kControlCExit = 0xC000013A;

// The console control handler that an InterruptScope installs: Ctrl-C,
// Ctrl-Break and the console's close are recorded and passed on to the
// build's process group. For a close it returns only when the scope ends.
BOOL WINAPI onConsoleEvent(DWORD event);

// How an interrupt is passed on to a process group. GenerateConsoleCtrlEvent
// with Ctrl-Break; tests put another in its place where the system cannot
// deliver the event.
extern BOOL(WINAPI* passOn)(DWORD event, DWORD group);

// Makes `group` the build that interrupts are passed on to. False, and
// nothing made, once an interrupt has been recorded: the build must then not
// be started.
bool beginBuild(DWORD group);
void endBuild();

// Records an interrupt that reached the build itself (it ended with
// kControlCExit), as if this program had received it. Only within a scope.
void noteBuildInterrupted();

// The recorded status, 0 while none; and an event that is set once one is
// recorded (for the program's lifetime, reset when a scope begins).
DWORD recorded();
HANDLE recordedEvent();

}  // namespace tarvane::process::interrupts
