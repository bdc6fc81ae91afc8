/*
 * Runs the file functions against the real Windows file system. Tests on FilesTest work inside a
 * fresh temporary directory that is made before and removed after each one, so
 * makeTemporaryDirectory and removeAll are exercised by the fixture as well. Expected error texts
 * are built with the same systemMessage the code uses, which keeps them independent of the
 * system's language.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/base/win32.h"
#include "platform/files/files.h"
#include "testsupport/windows_testsupport.h"

namespace tarvane::files {
namespace {

using testing::pathExists;
using testing::readFile;

bool isDirectory(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(win32::widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A failed ASSERT leaves only this helper, not the test that called it. The file is closed on
// return, which matters to later moves and removals: OutputFile does not share its file for
// deletion.
void writeFile(const std::string& path, std::string_view bytes) {
  OutputFile file;
  ASSERT_TRUE(file.create(path).ok());
  ASSERT_TRUE(file.write(bytes).ok());
}

class FilesTest : public ::testing::Test {
 protected:
  // If this fails, the test body is skipped but TearDown still runs; directory_ is then empty, and
  // removeAll accepts an empty path.
  void SetUp() override { ASSERT_TRUE(makeTemporaryDirectory("files-test-*", &directory_).ok()); }
  void TearDown() override { EXPECT_TRUE(removeAll(directory_).ok()); }
  std::string directory_;
};

TEST(TemporaryDirectory, IsGetTempPathWithoutTheClosingSeparator) {
  wchar_t buffer[MAX_PATH + 1];
  DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  // GetTempPathW ends its answer with a backslash. More than three characters rules out a root
  // such as "C:\", whose separator would be kept.
  ASSERT_GT(length, 3u);
  std::string want = win32::narrow(std::wstring_view(buffer, length - 1));
  EXPECT_EQ(temporaryDirectory(), want);
  EXPECT_TRUE(isAbsolute(temporaryDirectory()));
  EXPECT_TRUE(isDirectory(temporaryDirectory()));
}

TEST(MakeTemporaryDirectory, NamesFromThePattern) {
  const std::string temporary = temporaryDirectory() + "\\";
  std::set<std::string> seen;
  // The patterns cover a number after the whole name, one in the middle and one standing alone.
  for (const char* pattern : {"hello", "pre*suf", "*"}) {
    std::string path;
    Error error = makeTemporaryDirectory(pattern, &path);
    ASSERT_TRUE(error.ok()) << error.text();
    EXPECT_TRUE(isDirectory(path)) << path;
    ASSERT_EQ(path.rfind(temporary, 0), 0u) << path;
    std::string name = path.substr(temporary.size());
    std::string p = pattern;
    std::size_t star = p.rfind('*');
    std::string prefix = star == std::string::npos ? p : p.substr(0, star);
    std::string suffix = star == std::string::npos ? "" : p.substr(star + 1);
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    // The extra 1 demands at least one digit: "pre*suf" needs 7 characters or more, and "pre42suf"
    // has 8.
    ASSERT_GE(name.size(), prefix.size() + suffix.size() + 1) << name;
    EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
    std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << name;
    // The number is written in plain decimal, so a leading zero is allowed only for zero itself.
    EXPECT_TRUE(number == "0" || number[0] != '0') << name;
    EXPECT_TRUE(seen.insert(path).second);
    EXPECT_TRUE(removeAll(path).ok());
    EXPECT_FALSE(pathExists(path));
  }
}

TEST(MakeTemporaryDirectory, RefusesEitherSeparator) {
  for (const char* pattern : {"bin/app", "bin\\app", "C:\\x"}) {
    std::string path;
    Error error = makeTemporaryDirectory(pattern, &path);
    EXPECT_EQ(error.text(), std::string("mkdirtemp ") + pattern + ": pattern contains path separator");
    // The pattern is refused before any directory is made, and the output stays untouched.
    EXPECT_TRUE(path.empty());
  }
}

TEST_F(FilesTest, MakeDirectoriesWithParents) {
  // Mixed separators are deliberate: the parent search has to stop at either kind.
  const std::string nested = directory_ + "\\a\\b/c";
  ASSERT_TRUE(makeDirectories(nested, 0755).ok());
  EXPECT_TRUE(isDirectory(directory_ + "\\a\\b\\c"));
  writeFile(directory_ + "\\a\\keep", "kept");
  EXPECT_TRUE(makeDirectories(directory_ + "\\a", 0755).ok());  // existing, with its content
  EXPECT_EQ(readFile(directory_ + "\\a\\keep"), "kept");
  // With a closing separator the path still names the existing directory.
  EXPECT_TRUE(makeDirectories(directory_ + "\\a\\", 0755).ok());
}

TEST_F(FilesTest, MakeDirectoriesReportsTheFailingPath) {
  const std::string file = directory_ + "\\file";
  writeFile(file, "x");
  Error error = makeDirectories(file, 0755);
  EXPECT_EQ(error.text(), "mkdir " + file + ": " + win32::systemMessage(ERROR_DIRECTORY));
  // The recursion climbs from "dir" to "sub" to the file, finds that it exists but is no
  // directory, and so names the file rather than the full path.
  error = makeDirectories(file + "\\sub\\dir", 0755);
  EXPECT_EQ(error.text(), "mkdir " + file + ": " + win32::systemMessage(ERROR_DIRECTORY));
  // The cause reads like a POSIX one: no closing period or line end.
  const std::string cause = win32::systemMessage(ERROR_PATH_NOT_FOUND);
  ASSERT_FALSE(cause.empty());
  EXPECT_NE(cause.back(), '.');
  EXPECT_EQ(cause.find_first_of("\r\n"), std::string::npos);
}

TEST_F(FilesTest, RemoveAllTakesTheWholeTree) {
  const std::string root = directory_ + "\\tree";
  ASSERT_TRUE(makeDirectories(root + "\\deep\\er", 0755).ok());
  writeFile(root + "\\Makefile", "all:\r\n");
  writeFile(root + "\\deep\\er\\go.mod", "module x\r\n");
  const std::string readOnly = root + "\\deep\\read-only";
  writeFile(readOnly, "x");
  // Windows won't delete a file marked read-only, so this one tests that removal clears the
  // attribute first.
  ASSERT_TRUE(::SetFileAttributesW(win32::widen(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(removeAll(root).ok());
  EXPECT_FALSE(pathExists(root));
  EXPECT_TRUE(isDirectory(directory_));
  EXPECT_TRUE(removeAll(root).ok()) << "nothing left: no failure";
  EXPECT_TRUE(removeAll("").ok());
}

TEST_F(FilesTest, OutputFileCreatesAndTruncates) {
  const std::string path = directory_ + "\\Makefile";
  // Longer than what is written next, so leftover bytes would show if create did not truncate.
  writeFile(path, "first version, rather long\r\n");
  {
    OutputFile file;
    ASSERT_TRUE(file.create(path).ok());
    ASSERT_TRUE(file.write("all:\r\n").ok());
    // The move hands the open handle over in mid-file, and the second write continues after the
    // first. Both objects end with the block, but only the new owner closes the file before it is
    // read back.
    OutputFile moved(std::move(file));
    ASSERT_TRUE(moved.write("\techo ok").ok());
  }
  EXPECT_EQ(readFile(path), "all:\r\n\techo ok");
}

TEST_F(FilesTest, OutputFileErrorsNameThePath) {
  const std::string path = directory_ + "\\missing\\main.go";
  OutputFile file;
  Error error = file.create(path);
  EXPECT_EQ(error.text(), "open " + path + ": " + win32::systemMessage(ERROR_PATH_NOT_FOUND));
  // Opening a file for writing must not make its missing parent directory.
  EXPECT_FALSE(pathExists(directory_ + "\\missing"));
}

TEST_F(FilesTest, StampTellsKindAndIdentity) {
  EXPECT_EQ(stampOf(directory_ + "\\missing").kind, FileStamp::Kind::none);
  EXPECT_EQ(stampOf(directory_).kind, FileStamp::Kind::other);
  const std::string launcher = directory_ + "\\launcher.exe";
  writeFile(launcher, "old");
  const FileStamp before = stampOf(launcher);
  EXPECT_EQ(before.kind, FileStamp::Kind::regular);
  EXPECT_EQ(stampOf(launcher), before) << "nothing happened in between";
  writeFile(directory_ + "\\launcher.new", "newer");
  // The new file takes over the old name, as when a program is replaced. Its size is 5 bytes
  // instead of 3, so the stamps differ even if the write times are equal.
  ASSERT_TRUE(::MoveFileExW(win32::widen(directory_ + "\\launcher.new").c_str(), win32::widen(launcher).c_str(),
                            MOVEFILE_REPLACE_EXISTING));
  EXPECT_NE(stampOf(launcher), before);
}

TEST_F(FilesTest, InputFileReadsAtOffsetsAndOpensOnlyARegularFile) {
  const std::string path = directory_ + "\\launcher.exe";
  writeFile(path, "0123456789");
  InputFile file;
  ASSERT_TRUE(file.open(path).ok());
  EXPECT_EQ(file.size(), 10u);
  // Only 3 bytes remain after offset 7, so the request for 100 is cut down to them.
  EXPECT_EQ(file.read(7, 100), "789");
  EXPECT_EQ(file.read(2, 3), "234");
  EXPECT_EQ(file.read(10, 1), "");
  // open() closes the previous file before it tries the new one, so after this refusal the object
  // holds nothing and the read below is empty.
  EXPECT_EQ(file.open(directory_).text(), "open " + directory_ + ": not a regular file");
  EXPECT_EQ(file.read(0, 4), "");
}

}  // namespace
}  // namespace tarvane::files
