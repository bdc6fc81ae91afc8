#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/files/files.h"
#include "testsupport/testsupport.h"

namespace tarvane::files {
namespace {

TEST(CleanPath, FollowsLexicalRules) {
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"abc", "abc"},
      {"abc/", "abc"},
      {"a//b///c", "a/b/c"},
      {"./abc", "abc"},
      {"abc/./def", "abc/def"},
      {"abc/..", "."},
      {"abc/def/..", "abc"},
      {"abc/def/../..", "."},
      {"abc/def/../../..", ".."},
      {"../../abc", "../../abc"},
      {"..", ".."},
      {"../..", "../.."},
      {"/..", "/"},
      {"/../abc", "/abc"},
      {"/abc/../../..", "/"},
      {"abc/../../def", "../def"},
      {"../abc/../..", "../.."},
      {"a/..b/c", "a/..b/c"},
      {"...", "..."},
      {"/home/me/proj/./dist/", "/home/me/proj/dist"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cleanPath(c.path), c.want) << "path \"" << c.path << "\"";
  }
}

TEST(JoinPath, SkipsEmptyPartsAndCleans) {
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  };
  const Case cases[] = {
      {"", "", ""},
      {"", "dist", "dist"},
      {"/home/me", "", "/home/me"},
      {"/home/me", "dist", "/home/me/dist"},
      {"/home/me/", "dist", "/home/me/dist"},
      {"/", "dist", "/dist"},
      {"/home/me", "../out", "/home/out"},
      {"proj/.", "./dist/", "proj/dist"},
      {"/home/me", "/abs", "/home/me/abs"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joinPath(c.a, c.b), c.want) << "join \"" << c.a << "\" \"" << c.b << "\"";
  }
}

TEST(AbsolutePath, JoinsRelativeAndCleansAbsolute) {
  EXPECT_EQ(absolutePath("/home/me", "out/bin"), "/home/me/out/bin");
  EXPECT_EQ(absolutePath("/home/me", "../out"), "/home/out");
  EXPECT_EQ(absolutePath("/home/me", "/srv//out/"), "/srv/out");
}

TEST(PathForms, PosixHostKeepsSlashes) {
  EXPECT_EQ(separator(), '/');
  EXPECT_TRUE(isAbsolute("/x"));
  EXPECT_FALSE(isAbsolute("x/y"));
  EXPECT_FALSE(isAbsolute(""));
  EXPECT_FALSE(isAbsolute("C:\\x"));
  EXPECT_EQ(toSlash("a\\b/c"), "a\\b/c");
  EXPECT_EQ(fromSlash("a/b"), "a/b");
}

TEST(CurrentDirectory, NamesTheWorkingDirectory) {
  testing::TempDir dir;
  std::string before;
  ASSERT_TRUE(currentDirectory(&before).ok());
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  std::string now;
  Error error = currentDirectory(&now);
  ASSERT_EQ(::chdir(before.c_str()), 0);
  ASSERT_TRUE(error.ok()) << error.text();
  char resolved[4096];
  ASSERT_NE(::realpath(dir.path().c_str(), resolved), nullptr);
  EXPECT_EQ(now, resolved);
}

TEST(CurrentDirectory, ReportsARemovedDirectory) {
  std::string before;
  ASSERT_TRUE(currentDirectory(&before).ok());
  std::string gone;
  {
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
