#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/user/user.h"
#include "testsupport/testsupport.h"

namespace tarvane::user {
namespace {

// The account database, not the environment, names the user: a USER or
// LOGNAME that says otherwise changes nothing.
TEST(AccountName, MatchesTheAccountDatabase) {
  testing::RunResult id = testing::runProgram({"id", "-un"});
  ASSERT_EQ(id.status, 0) << id.err;
  std::string want = id.out;
  while (!want.empty() && want.back() == '\n') {
    want.pop_back();
  }
  ::setenv("USER", "not-the-user", 1);
  ::setenv("LOGNAME", "not-the-user", 1);
  std::string name;
  Error error = accountName(&name);
  ASSERT_TRUE(error.ok()) << error.text();
  EXPECT_EQ(name, want);
  EXPECT_FALSE(name.empty());
}

}  // namespace
}  // namespace tarvane::user
