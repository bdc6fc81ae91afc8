#pragma once

// A tmpfs mounted for one test and unmounted by the destructor: a small or
// read-only temporary directory, or an output directory on another file
// system than the temporary one. Mounting needs root; a test that cannot
// mount reports MISSING_REAL_PART with `why()`.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <string>

#include "testsupport/runner.h"

namespace tarvane::testing {

class Mount {
 public:
  Mount(const std::string& directory, const std::string& options) : directory_(directory) {
    EXPECT_EQ(mkdir(directory.c_str(), 0755), 0);
    RunResult result = runProgram({"mount", "-t", "tmpfs", "-o", options, "tmpfs", directory});
    mounted_ = result.status == 0;
    why_ = result.err;
  }
  ~Mount() {
    if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string directory_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace tarvane::testing
