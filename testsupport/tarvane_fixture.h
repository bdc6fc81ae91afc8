#pragma once

// A fixture for tests that run the built tarvane: each test has a directory
// of its own to run in, and a temporary-files directory of its own, so that
// a scratch directory left behind shows.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace tarvane::testing {

class TarvaneTest : public ::testing::Test {
 protected:
  explicit TarvaneTest(const std::string& prefix) : root_(prefix) { EXPECT_EQ(mkdir(tmp_.c_str(), 0755), 0); }

  // Runs tarvane with `arguments`, in the test's directory unless `options`
  // names another, with TMPDIR at the test's own unless `options` sets it.
  RunResult tarvane(std::vector<std::string> arguments, RunOptions options) const {
    arguments.insert(arguments.begin(), tarvaneBinary());
    options.environment.emplace("TMPDIR", tmp_);
    if (options.directory.empty()) options.directory = root_.path();
    return runProgram(arguments, options);
  }

  void expectNoScratchLeft() const {
    EXPECT_EQ(listDirectory(tmp_), std::vector<std::string>{}) << "a scratch directory was left behind";
  }

  TempDir root_;
  std::string tmp_ = root_ / "tmp";
};

}  // namespace tarvane::testing
