// InterruptScope: interrupts recorded instead of ending the program, passed
// on to the child being waited for, and the previous handling restored.

#include "platform/process/process.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/process/one_scope_check.h"
#include "testsupport/testsupport.h"

namespace tarvane::process {
namespace {

using testing::pathExists;
using testing::TempDir;
using testing::waitForPath;

void recordNothing(int) {}

void (*handlerOf(int number))(int) {
  struct sigaction current = {};
  sigaction(number, nullptr, &current);
  return current.sa_handler;
}

// Sets the handling of three signals for one test and puts back what was there.
class SignalDispositions : public ::testing::Test {
 protected:
  SignalDispositions() {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, nullptr, &saved_[index(number)]);
    signal(SIGINT, recordNothing);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_IGN);
  }
  ~SignalDispositions() override {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &saved_[index(number)], nullptr);
  }
  static std::size_t index(int number) { return number == SIGINT ? 0 : number == SIGTERM ? 1 : 2; }

  struct sigaction saved_[3] = {};
};

TEST_F(SignalDispositions, AScopeRecordsInterruptsRefusesNewChildrenAndRestoresTheHandling) {
  TempDir dir("process-test");
  {
    InterruptScope scope;
    EXPECT_TRUE(scope.interrupted().ok());
    EXPECT_NE(handlerOf(SIGINT), recordNothing);
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN) << "an ignored signal stays ignored";
    // The default action would end this test program.
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    Error error = scope.interrupted();
    EXPECT_EQ(error.text(), "interrupted");
    EXPECT_EQ(error.exitStatus(), 143u);
    // A second, different interrupt does not replace the first.
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    EXPECT_EQ(scope.interrupted().exitStatus(), 143u);

    Error refused = run({{"sh", "-c", "touch started"}, dir.path()});
    EXPECT_EQ(refused.text(), "interrupted");
    EXPECT_FALSE(pathExists(dir / "started")) << "a child was started after the interrupt";
  }
  EXPECT_EQ(handlerOf(SIGINT), recordNothing);
  EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
  EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);

  InterruptScope fresh;
  EXPECT_TRUE(fresh.interrupted().ok());
  EXPECT_TRUE(run({{"true"}, ""}).ok());
}

TEST_F(SignalDispositions, AnInterruptSentToThisProgramIsPassedOnToTheChildThatRunWaitsFor) {
  InterruptScope scope;
  TempDir dir("process-test");
  bool ready = false;
  std::thread interrupter([&] {
    // Once the child has set its trap, interrupt this program alone.
    ready = waitForPath(dir / "ready");
    if (ready) kill(getpid(), SIGTERM);
  });
  Error result = run({{"sh", "-c", "trap 'kill $!; exit 7' TERM; sleep 30 & touch ready; wait $!"}, dir.path()});
  interrupter.join();
  ASSERT_TRUE(ready) << "the child did not start";
  // Only the TERM passed on ends the child with 7; by itself it would end
  // with 0 after its sleep.
  EXPECT_EQ(result.text(), "exit status 7");
  EXPECT_EQ(scope.interrupted().exitStatus(), 143u);
}

// The pid that `sh` wrote into `path`.
pid_t pidIn(const std::string& path) { return static_cast<pid_t>(std::stol(testing::readFile(path))); }

bool processGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Sends `number` to this program alone once `marker` exists.
std::thread interruptWhenReady(const std::string& marker, int number) {
  return std::thread([marker, number] {
    while (!pathExists(marker)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(getpid(), number);
  });
}

TEST_F(SignalDispositions, AnInterruptReachesEveryProcessOfTheChildsGroup) {
  InterruptScope scope;
  TempDir dir("process-test");
  std::thread interrupter = interruptWhenReady(dir / "ready", SIGINT);
  // The child waits for a grandchild that only its own interrupt ends.
  Error result = run({{"sh", "-c",
                       "sh -c 'trap \"echo INT > grandchild; exit 0\" INT; echo $$ > pid; touch ready;"
                       " while :; do sleep 0.05; done'"},
                      dir.path()});
  interrupter.join();
  EXPECT_EQ(testing::readFile(dir / "grandchild"), "INT\n") << result.text();
  EXPECT_TRUE(processGone(pidIn(dir / "pid")));
  EXPECT_EQ(scope.interrupted().exitStatus(), 130u);
}

TEST_F(SignalDispositions, WhatOutlivesTheGraceAfterAnInterruptIsKilled) {
  InterruptScope scope;
  TempDir dir("process-test");
  std::thread interrupter = interruptWhenReady(dir / "ready", SIGINT);
  Command command{{"sh", "-c", "trap '' INT TERM HUP; sleep 60 & echo $! > pid; touch ready; wait"}, dir.path()};
  command.endGrace = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  Error result = run(command);
  interrupter.join();
  EXPECT_EQ(result.text(), "signal: killed");
  EXPECT_TRUE(processGone(pidIn(dir / "pid"))) << "the child's own child was left running";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(scope.interrupted().exitStatus(), 130u);
}

TEST_F(SignalDispositions, WhatTheChildLeavesBehindEndsWithIt) {
  InterruptScope scope;
  TempDir dir("process-test");
  Command command{{"sh", "-c",
                   "sh -c 'trap \"echo TERM > left; exit 0\" TERM; echo $$ > pid; touch ready;"
                   " while :; do sleep 0.05; done' &\n"
                   "while [ ! -e ready ]; do sleep 0.01; done"},
                  dir.path()};
  // Long enough that only SIGTERM, not the SIGKILL after it, can end it in time.
  command.endGrace = std::chrono::seconds(600);
  EXPECT_TRUE(run(command).ok());
  EXPECT_EQ(testing::readFile(dir / "left"), "TERM\n");
  EXPECT_TRUE(processGone(pidIn(dir / "pid")));
  EXPECT_TRUE(scope.interrupted().ok());
}

std::atomic<int> raisedAgain{0};
void recordRaised(int number) { raisedAgain.store(number); }

TEST_F(SignalDispositions, AnInterruptTheCallerNeverSawIsRaisedAgainWhenTheScopeEnds) {
  signal(SIGINT, recordRaised);
  raisedAgain.store(0);
  {
    InterruptScope scope;
    raise(SIGINT);
    EXPECT_EQ(raisedAgain.load(), 0) << "recorded by the scope";
  }
  EXPECT_EQ(raisedAgain.load(), SIGINT);

  raisedAgain.store(0);
  {
    InterruptScope scope;
    raise(SIGINT);
    EXPECT_EQ(scope.interrupted().exitStatus(), 130u);
  }
  EXPECT_EQ(raisedAgain.load(), 0) << "reported, so not raised again";
}

TEST_F(SignalDispositions, ASecondScopeWhileOneLivesIsRefusedAndTheFirstStaysInForce) {
  expectOneScopeAtATime(
      [] {
        EXPECT_NE(handlerOf(SIGINT), recordNothing);
        ASSERT_EQ(kill(getpid(), SIGINT), 0);
      },
      130u, [] { EXPECT_EQ(handlerOf(SIGINT), recordNothing); });
}

}  // namespace
}  // namespace tarvane::process
