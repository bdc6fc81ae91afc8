// Interrupts of a run on Windows: console control events recorded, passed on
// to the build's process group, and every process of the build waited for or
// ended. Wine does not deliver Ctrl-Break to a process group (its
// GenerateConsoleCtrlEvent fails for that event) nor a console's close, so
// these tests call the console handler themselves and let the build hear a
// passed-on interrupt as a named event (see tests/windows/build_child.cpp). The
// ConsoleInterrupt tests use the real console and need one: they run on a
// pseudo-terminal (the Windows build's CTest test windows_console_interrupt).

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/files.h"
#include "platform/process/build_job_win32.h"
#include "platform/process/interrupt_win32.h"
#include "platform/process/one_scope_check.h"
#include "platform/process/process.h"
#include "testsupport/windows_testsupport.h"

namespace tarvane::process {
namespace {

using testing::besideThisProgram;
using testing::EnvironmentGuard;
using testing::pathExists;
using testing::readFile;

constexpr DWORD kControlCExit = interrupts::kControlCExit;

struct PassedOn {
  DWORD event;
  DWORD group;
};
std::vector<PassedOn> passedOn;  // written by the console handler, read after it
HANDLE buildBreak = nullptr;

BOOL WINAPI breakTheBuild(DWORD event, DWORD group) {
  passedOn.push_back({event, group});
  return ::SetEvent(buildBreak);
}

// A directory for the build to run in, and the seams set for one test.
class BuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files::makeTemporaryDirectory("interrupt-test", &directory_).ok());
    const std::string name = "tarvane-test-break-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    buildBreak = ::CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(buildBreak, nullptr);
    environment_.set("BUILD_CHILD_BREAK", name);
    passedOn.clear();
    interrupts::passOn = breakTheBuild;
  }
  void TearDown() override {
    interrupts::passOn = savedPassOn_;
    ::CloseHandle(buildBreak);
    EXPECT_TRUE(files::removeAll(directory_).ok());
  }

  Command build(const std::vector<std::string>& steps) const {
    Command command{{besideThisProgram("build_child.exe")}, directory_};
    command.endGrace = grace_;
    command.argv.insert(command.argv.end(), steps.begin(), steps.end());
    return command;
  }
  std::string path(const std::string& name) const { return directory_ + "\\" + name; }
  bool exists(const std::string& name) const { return pathExists(path(name)); }

  // Waits until the build has written `name`, for a minute at the most.
  bool await(const std::string& name) const {
    for (int tries = 0; tries < 6000; ++tries) {
      if (exists(name)) return true;
      ::Sleep(10);
    }
    return false;
  }

  // The process whose id the build wrote into `name`, while it runs.
  HANDLE openProcess(const std::string& name) const {
    DWORD id = static_cast<DWORD>(std::stoul(readFile(path(name))));
    return ::OpenProcess(SYNCHRONIZE, FALSE, id);
  }

  std::string directory_;
  EnvironmentGuard environment_;
  BOOL(WINAPI* const savedPassOn_)(DWORD, DWORD) = interrupts::passOn;
  std::chrono::milliseconds grace_ = kEndGrace;  // for the builds of a test
};

bool hasEnded(HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

TEST_F(BuildTest, NoBuildStartsOnceAnInterruptIsRecorded) {
  for (DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    {
      InterruptScope scope;
      EXPECT_TRUE(interrupts::onConsoleEvent(event));
      Error error = run(build({"mark", "started"}));
      EXPECT_EQ(error.text(), "interrupted") << event;
      EXPECT_EQ(error.exitStatus(), kControlCExit);
      EXPECT_FALSE(exists("started")) << "a build was started after event " << event;
      EXPECT_TRUE(passedOn.empty()) << "no build was running to pass it on to";
    }
    // Past the scope the usual handling is back, and builds start again.
    EXPECT_FALSE(interrupts::onConsoleEvent(event));
    ASSERT_TRUE(run(build({"mark", "started"})).ok());
    EXPECT_TRUE(exists("started"));
    ::DeleteFileA(path("started").c_str());
  }
}

TEST_F(BuildTest, ASecondScopeWhileOneLivesIsRefusedAndTheFirstStaysInForce) {
  expectOneScopeAtATime([] { EXPECT_TRUE(interrupts::onConsoleEvent(CTRL_BREAK_EVENT)); }, kControlCExit,
                        [] { EXPECT_FALSE(interrupts::onConsoleEvent(CTRL_BREAK_EVENT)); });
}

// The run returns only when the build's last process, which outlives the
// first, has ended by itself; an interrupt reaches the build as Ctrl-Break to
// its process group.
TEST_F(BuildTest, TheWholeBuildIsWaitedForAndAnInterruptIsPassedOnToItsGroup) {
  grace_ = std::chrono::seconds(60);
  struct Case {
    const char* name;
    std::optional<DWORD> event;
    std::vector<std::string> firstSteps;
    const char* result;
  };
  const std::vector<std::string> heedsTheBreak = {"breakexit", "7", "mark", "ready", "hold", "60000"};
  const Case cases[] = {
      {"Ctrl-C", CTRL_C_EVENT, heedsTheBreak, "exit status 7"},
      {"Ctrl-Break", CTRL_BREAK_EVENT, heedsTheBreak, "exit status 7"},
      {"no interrupt", std::nullopt, {"await", "straggler.ready", "exit", "4"}, "exit status 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    passedOn.clear();
    ::ResetEvent(buildBreak);
    for (const char* name : {"first.pid", "ready", "straggler.ready", "straggler.done", "events"}) {
      ::DeleteFileA(path(name).c_str());
    }
    std::vector<std::string> steps = {"pid",        "first.pid", "spawn", "mark", "straggler.ready",
                                      "waitparent", "hold",      "300",   "mark", "straggler.done",
                                      ";"};
    steps.insert(steps.end(), c.firstSteps.begin(), c.firstSteps.end());
    InterruptScope scope;
    std::thread console([&] {
      if (c.event && await("ready") && await("straggler.ready")) interrupts::onConsoleEvent(*c.event);
    });
    Error result = run(build(steps));
    console.join();
    EXPECT_EQ(result.text(), c.result);
    EXPECT_TRUE(exists("straggler.done")) << "the run returned while the build still ran";
    if (c.event) {
      EXPECT_EQ(readFile(path("events")), "break\n");
      ASSERT_EQ(passedOn.size(), 1u);
      EXPECT_EQ(passedOn[0].event, static_cast<DWORD>(CTRL_BREAK_EVENT));
      EXPECT_EQ(std::to_string(passedOn[0].group), readFile(path("first.pid"))) << "the group is the first process's";
      EXPECT_EQ(scope.interrupted().text(), "interrupted");
      EXPECT_EQ(scope.interrupted().exitStatus(), kControlCExit);
    } else {
      EXPECT_TRUE(passedOn.empty());
      EXPECT_TRUE(scope.interrupted().ok());
    }
  }
}

// A build that ignores the interrupt, or leaves a process behind when its
// first process ends, is given the grace time and then ended, all of it.
TEST_F(BuildTest, WhatIsLeftOfTheBuildAfterTheGraceTimeIsEnded) {
  grace_ = std::chrono::milliseconds(300);
  struct Case {
    const char* name;
    bool interrupt;
    std::vector<std::string> firstSteps;
    const char* result;
  };
  const Case cases[] = {
      {"a build that ignores the interrupt",
       true,
       {"mark", "ready", "hold", "60000", "mark", "first.done"},
       "exit status 0xc000013a"},
      {"a process left behind by the build", false, {"await", "opened", "exit", "3"}, "exit status 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"first.pid", "ready", "straggler.pid", "straggler.ready", "opened"}) {
      ::DeleteFileA(path(name).c_str());
    }
    std::vector<std::string> steps = {"pid",           "first.pid", "spawn",           "pid",
                                      "straggler.pid", "mark",      "straggler.ready", "hold",
                                      "60000",         "mark",      "straggler.done",  ";"};
    steps.insert(steps.end(), c.firstSteps.begin(), c.firstSteps.end());
    InterruptScope scope;
    HANDLE straggler = nullptr;
    ULONGLONG interruptedAt = 0;
    std::thread console([&] {
      if (!await("straggler.ready")) return;
      straggler = openProcess("straggler.pid");
      if (c.interrupt && await("ready")) {
        interruptedAt = ::GetTickCount64();
        interrupts::onConsoleEvent(CTRL_C_EVENT);
      }
      HANDLE marker = ::CreateFileA(path("opened").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ::CloseHandle(marker);
    });
    Error result = run(build(steps));
    const ULONGLONG returnedAt = ::GetTickCount64();
    console.join();
    EXPECT_EQ(result.text(), c.result);
    ASSERT_NE(straggler, nullptr);
    EXPECT_TRUE(hasEnded(straggler)) << "a process of the build outlived the run";
    ::CloseHandle(straggler);
    EXPECT_FALSE(exists("straggler.done"));
    EXPECT_FALSE(exists("first.done"));
    if (c.interrupt) {
      EXPECT_GE(returnedAt - interruptedAt + 16, static_cast<ULONGLONG>(grace_.count()))
          << "ended before the grace time";
      EXPECT_EQ(scope.interrupted().exitStatus(), kControlCExit);
    } else {
      EXPECT_TRUE(scope.interrupted().ok());
    }
  }
}

// The console's close is recorded and passed on like Ctrl-C; its handler
// holds the program, which the system would end on its return, until the
// run has ended.
TEST_F(BuildTest, TheConsolesCloseIsPassedOnAndHeldUntilTheRunEnds) {
  grace_ = std::chrono::seconds(60);
  std::atomic<bool> handlerReturned = false;
  std::thread console;
  {
    InterruptScope scope;
    console = std::thread([&] {
      if (!await("ready")) return;
      interrupts::onConsoleEvent(CTRL_CLOSE_EVENT);
      handlerReturned = true;
    });
    Error result = run(build({"breakexit", "5", "mark", "ready", "hold", "60000"}));
    EXPECT_EQ(result.text(), "exit status 5");
    EXPECT_EQ(scope.interrupted().exitStatus(), kControlCExit);
    ASSERT_EQ(passedOn.size(), 1u);
    EXPECT_EQ(passedOn[0].event, static_cast<DWORD>(CTRL_BREAK_EVENT));
    EXPECT_FALSE(handlerReturned) << "the close handler returned before the run ended";
  }
  console.join();
  EXPECT_TRUE(handlerReturned);
}

// A build ended by Ctrl-Break or Ctrl-C that reached it directly (the
// system sends Ctrl-Break and the close to every process of the console) is
// an interrupt of the run, even when this program has not heard of it yet.
TEST_F(BuildTest, ABuildEndedByAConsoleEventIsAnInterruptOfTheRun) {
  {
    InterruptScope scope;
    Error result = run(build({"exit", "0xC000013A"}));
    EXPECT_EQ(result.exitStatus(), kControlCExit);
    EXPECT_EQ(scope.interrupted().text(), "interrupted");
    EXPECT_EQ(run(build({"mark", "started"})).text(), "interrupted");
    EXPECT_FALSE(exists("started"));
  }
  // Without a scope the status is only the build's.
  EXPECT_EQ(run(build({"exit", "0xC000013A"})).text(), "exit status 0xc000013a");
  EXPECT_TRUE(run(build({"mark", "started"})).ok());
}

// Closing the job, as happens when this program is ended by force, ends the
// build with it.
TEST_F(BuildTest, ClosingTheJobEndsItsProcesses) {
  PROCESS_INFORMATION created{};
  {
    BuildJob job;
    ASSERT_TRUE(job.create().ok());
    std::wstring line = L"\"" + win32::widen(besideThisProgram("build_child.exe")) + L"\" hold 60000";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                                 &startup, &created));
    ASSERT_TRUE(job.adopt(created.hProcess).ok());
    ::ResumeThread(created.hThread);
    EXPECT_FALSE(hasEnded(created.hProcess));
  }
  EXPECT_EQ(::WaitForSingleObject(created.hProcess, kEndingBoundMs), WAIT_OBJECT_0);
  ::CloseHandle(created.hThread);
  ::CloseHandle(created.hProcess);
}

// Sends Ctrl-C to this program's console, as a user typing it would, and
// waits until the scope has recorded it.
::testing::AssertionResult typeControlC() {
  if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    return ::testing::AssertionFailure() << "no console to send Ctrl-C on: run on a pseudo-terminal";
  }
  if (::WaitForSingleObject(interrupts::recordedEvent(), 60000) != WAIT_OBJECT_0) {
    return ::testing::AssertionFailure() << "Ctrl-C was not recorded";
  }
  return ::testing::AssertionSuccess();
}

// The real console: interrupts are passed on as the system does it.
class ConsoleInterrupt : public BuildTest {
 protected:
  void SetUp() override {
    BuildTest::SetUp();
    interrupts::passOn = savedPassOn_;
  }
};

TEST_F(ConsoleInterrupt, CtrlCIsRecordedAndSurvived) {
  {
    InterruptScope scope;
    EXPECT_TRUE(scope.interrupted().ok());
    ASSERT_TRUE(typeControlC());
    Error error = scope.interrupted();
    EXPECT_EQ(error.text(), "interrupted");
    EXPECT_EQ(error.exitStatus(), kControlCExit);
  }
  // A later scope starts clean.
  InterruptScope next;
  EXPECT_TRUE(next.interrupted().ok());
}

// The build runs in a process group of its own: the console's Ctrl-C does
// not reach it, only this program, which ends the run as interrupted.
TEST_F(ConsoleInterrupt, CtrlCReachesThisProgramAloneAndEndsTheRun) {
  grace_ = std::chrono::milliseconds(300);
  InterruptScope scope;
  std::thread console([&] {
    if (await("ready")) {
      EXPECT_TRUE(typeControlC());
    }
  });
  Error result = run(build({"console", "mark", "ready", "hold", "60000", "mark", "done"}));
  console.join();
  EXPECT_EQ(result.exitStatus(), kControlCExit);
  EXPECT_EQ(scope.interrupted().text(), "interrupted");
  EXPECT_FALSE(exists("done"));
  EXPECT_EQ(readFile(path("events")).find("ctrl-c"), std::string::npos) << "the build heard the console's Ctrl-C";
}

}  // namespace
}  // namespace tarvane::process
