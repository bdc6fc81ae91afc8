/*
 * Checks that currentDirectory gives the Windows working directory as UTF-8, using a temporary
 * directory with a non-ASCII name.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/base/win32.h"
#include "platform/files/files.h"

namespace tarvane::files {
namespace {

TEST(CurrentDirectory, IsTheProcessDirectoryInUtf8) {
  std::string directory;
  ASSERT_TRUE(makeTemporaryDirectory("cwd-ü-*-test", &directory).ok());
  wchar_t saved[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(::SetCurrentDirectoryW(win32::widen(directory).c_str()));
  std::string got;
  Error error = currentDirectory(&got);
  ::SetCurrentDirectoryW(saved);
  // Windows does not remove a process's working directory, so this has to follow the change back.
  EXPECT_TRUE(removeAll(directory).ok());
  ASSERT_TRUE(error.ok()) << error.text();
  EXPECT_EQ(got, directory);
  EXPECT_TRUE(isAbsolute(got));
}

}  // namespace
}  // namespace tarvane::files
