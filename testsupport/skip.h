#pragma once

// The two ways a test may end without running, each printed with a marker
// that CTest reads (SKIP_REGULAR_EXPRESSION in CMakeLists.txt). A test that
// GoogleTest reports skipped without the marker, such as every test of a
// suite whose SetUpTestSuite failed, is a failure for CTest. Header only, so
// that the Windows test programs use it without the POSIX test support.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

// What CTest looks for in a skipped test's output.
#define TARVANE_SKIP_MARKER "[ tarvane: skipped on this host ]"

// The test cannot apply to this host, such as a Windows path on Linux.
#define SKIP_NOT_FOR_THIS_HOST(why) GTEST_SKIP() << TARVANE_SKIP_MARKER " " << why

// A real part that the test needs is missing (docker, podman, wine, a tmpfs
// mount that needs privileges): under CI (CI=true) the test fails, elsewhere
// it is skipped. Returns from the calling function, as GTEST_SKIP does.
#define MISSING_REAL_PART(what) return ::tarvane::testing::missingRealPart(what)

namespace tarvane::testing {

inline bool underCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

inline void missingRealPart(const std::string& what) {
  if (underCi()) {
    ADD_FAILURE() << what << " (CI=true: a missing real part fails the test)";
    return;
  }
  GTEST_SKIP() << TARVANE_SKIP_MARKER " " << what;
}

}  // namespace tarvane::testing
