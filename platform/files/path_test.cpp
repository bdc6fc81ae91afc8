/*
 * Checks currentDirectory on a POSIX host from inside a temporary directory, while it exists and
 * after its removal.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/files/files.h"
#include "testsupport/testsupport.h"

namespace tarvane::files {
namespace {

TEST(CurrentDirectory, NamesTheWorkingDirectory) {
  testing::TempDir dir;
  std::string before;
  ASSERT_TRUE(currentDirectory(&before).ok());
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  std::string now;
  Error error = currentDirectory(&now);
  // Goes back before error is checked, so a failed check does not strand later tests here.
  ASSERT_EQ(::chdir(before.c_str()), 0);
  ASSERT_TRUE(error.ok()) << error.text();
  char resolved[4096];
  // The temporary path may contain symbolic links, which the reported directory has resolved.
  ASSERT_NE(::realpath(dir.path().c_str(), resolved), nullptr);
  EXPECT_EQ(now, resolved);
}

TEST(CurrentDirectory, ReportsARemovedDirectory) {
  std::string before;
  ASSERT_TRUE(currentDirectory(&before).ok());
  std::string gone;
  {
    // Destroyed at the end of the block, while still the working directory.
    testing::TempDir dir;
    gone = dir.path();
    ASSERT_EQ(::chdir(gone.c_str()), 0);
  }
  std::string now;
  Error error = currentDirectory(&now);
  ASSERT_EQ(::chdir(before.c_str()), 0);
  ASSERT_TRUE(error.failed());
  EXPECT_EQ(error.text(), "getwd: No such file or directory");
}

}  // namespace
}  // namespace tarvane::files
