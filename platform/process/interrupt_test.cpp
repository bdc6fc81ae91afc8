// InterruptScope: interrupts recorded instead of ending the program, passed
// on to the child being waited for, and the previous handling restored.

#include "platform/process/process.h"

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "gtest/gtest.h"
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

}  // namespace
}  // namespace tarvane::process
