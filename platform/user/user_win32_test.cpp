/*
 * Checks the shape of the account name, one backslash with text before it, and compares the rest
 * with the logon name from a separate Windows call.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/base/win32.h"
#include "platform/user/user.h"

namespace tarvane::user {
namespace {

// DOMAIN\user (or COMPUTER\user), the user part being the logon name.
TEST(AccountName, IsDomainBackslashUser) {
  std::string name;
  Error error = accountName(&name);
  ASSERT_TRUE(error.ok()) << error.text();
  std::size_t backslash = name.find('\\');
  ASSERT_NE(backslash, std::string::npos) << name;
  EXPECT_EQ(name.find('\\', backslash + 1), std::string::npos) << name;
  EXPECT_GT(backslash, 0u) << name;
  wchar_t user[256];
  DWORD size = 256;
  ASSERT_TRUE(::GetUserNameW(user, &size));
  // GetUserNameW counts the terminating null in size, so the view leaves it out.
  EXPECT_EQ(name.substr(backslash + 1), win32::narrow(std::wstring_view(user, size - 1)));
}

}  // namespace
}  // namespace tarvane::user
