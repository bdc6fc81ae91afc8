#pragma once

// The one fixture for tests that run tarvane, the built program or the
// generator in-process: a directory of the test's own to run in, and a
// temporary-files directory of its own, so that a scratch directory left
// behind shows.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace tarvane::testing {

// A fresh directory (root_) with an empty temporary-files directory in it
// (tmp_); both go with the object. A table of cases makes one per case.
class Sandbox {
 public:
  explicit Sandbox(const std::string& prefix) : root_(prefix) { EXPECT_EQ(mkdir(tmp_.c_str(), 0755), 0); }

  // Runs the built tarvane with `arguments`, in root_ unless `options` names
  // another directory, with TMPDIR at tmp_ unless `options` sets it.
  RunResult tarvane(std::vector<std::string> arguments, RunOptions options) const {
    arguments.insert(arguments.begin(), tarvaneBinary());
    options.environment.emplace("TMPDIR", tmp_);
    if (options.directory.empty()) options.directory = root_.path();
    return runProgram(arguments, options);
  }

  // The scratch directory of every run is gone.
  void expectNoScratchLeft() const {
    EXPECT_EQ(listDirectory(tmp_), std::vector<std::string>{}) << "a scratch directory was left behind";
  }

  TempDir root_;
  std::string tmp_ = root_ / "tmp";
};

// The same as a GoogleTest fixture.
class TarvaneTest : public ::testing::Test, public Sandbox {
 protected:
  explicit TarvaneTest(const std::string& prefix) : Sandbox(prefix) {}
};

}  // namespace tarvane::testing
