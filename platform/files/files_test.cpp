/*
 * Runs the file functions against the real file system, mostly inside a scratch directory per
 * test, and compares error texts in full, so the system's wording of each cause is part of what is
 * expected. The umask, the limit of open files and TMPDIR belong to the whole process; guard
 * objects set them for a scope and put them back. Objects that own files are often confined to an
 * inner block, so that the file is closed before its content or mode is checked.
 */
#include "platform/files/files.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "testsupport/testsupport.h"

namespace tarvane::files {
namespace {

using testing::listDirectory;
using testing::pathExists;
using testing::readFile;
using testing::ScopedVariable;
using testing::TempDir;
using testing::writeFile;

// A known file-creation mask for the life of the object.
class ScopedUmask {
 public:
  // umask returns the mask it replaces, so one call both sets the new one and yields the old.
  explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
  ~ScopedUmask() { umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

// Every descriptor that the limit of open files allows is taken for the
// life of the object, as under "ulimit -n 5" once the run has opened its own.
class NoDescriptorLeft {
 public:
  NoDescriptorLeft() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    // Only the soft limit is lowered. The hard limit stays, which is what lets the destructor
    // raise the soft one again without privileges.
    rlimit lowered = saved_;
    // At most 64, so that the loop below ends after a few calls even where the limit is very high.
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 64);
    setrlimit(RLIMIT_NOFILE, &lowered);
    // Copies of standard error fill the free descriptors until dup fails; each one is noted for
    // the destructor to close.
    for (int descriptor; (descriptor = dup(2)) >= 0;) taken_.push_back(descriptor);
    // Tells the expected end of the loop from any other failure of dup, so a test can check that
    // the limit was really reached.
    exhausted_ = errno == EMFILE;
  }
  ~NoDescriptorLeft() {
    for (int descriptor : taken_) close(descriptor);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  NoDescriptorLeft(const NoDescriptorLeft&) = delete;
  NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;
  bool exhausted() const { return exhausted_; }

 private:
  rlimit saved_ = {};
  std::vector<int> taken_;
  bool exhausted_ = false;
};

// lstat gives the mode of what stands at the path itself, and the mask drops the bits for the file
// type.
unsigned modeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(TemporaryDirectory, FromTmpdirElseTmp) {
  {
    ScopedVariable tmpdir("TMPDIR", "/somewhere/else");
    EXPECT_EQ(temporaryDirectory(), "/somewhere/else");
  }
  // An empty value and no value at all are the two halves of the fallback condition in
  // temporaryDirectory.
  for (const auto& value : {std::optional<std::string>(""), std::optional<std::string>()}) {
    ScopedVariable tmpdir("TMPDIR", value);
    EXPECT_EQ(temporaryDirectory(), "/tmp");
  }
}

TEST(MakeDirectories, CreatesMissingParentsAndAcceptsWhatExists) {
  TempDir dir;
  // This mask takes nothing from the modes used here: 0755 and 0750 both lack the bits of 022. The
  // modes found must therefore equal those asked for.
  ScopedUmask mask(022);
  std::string deep = dir / "a/b c/d";
  // The trailing slash must not count as one more, nameless element.
  ASSERT_TRUE(makeDirectories(deep + "/", 0755).ok());
  EXPECT_EQ(modeOf(dir / "a"), 0755u);
  EXPECT_EQ(modeOf(deep), 0755u);
  EXPECT_EQ(modeOf(dir / "a/b c"), 0755u);

  writeFile(deep + "/kept", "content");
  // Asks for a mode other than the one in place, so that any change to the existing directory
  // would show.
  ASSERT_TRUE(makeDirectories(deep, 0700).ok());
  EXPECT_EQ(readFile(deep + "/kept"), "content");
  EXPECT_EQ(modeOf(deep), 0755u) << "an existing directory is left as it is";

  ASSERT_TRUE(makeDirectories(dir / "x", 0750).ok());
  EXPECT_EQ(modeOf(dir / "x"), 0750u);
}

TEST(MakeDirectories, FileInTheWayFails) {
  TempDir dir;
  writeFile(dir / "file", "");
  // The slash operator binds tighter than +, so the path is joined first and the texts are put
  // around it.
  EXPECT_EQ(makeDirectories(dir / "file", 0755).text(), "mkdir " + dir / "file" + ": Not a directory");
  // The error names the file that blocks the way, not the path asked for: the recursion climbs to
  // "file", finds that it is no directory, and its error is passed up unchanged.
  EXPECT_EQ(makeDirectories(dir / "file/sub/deeper", 0755).text(), "mkdir " + dir / "file" + ": Not a directory");
  // A parent made before the failure stays.
  EXPECT_EQ(makeDirectories(dir / "made/file", 0755).ok(), true);
  writeFile(dir / "made/plain", "");
  EXPECT_EQ(makeDirectories(dir / "made/plain/x", 0755).text(), "mkdir " + dir / "made/plain" + ": Not a directory");
  // An empty path has no parent to climb to, so the cause comes straight from mkdir.
  EXPECT_EQ(makeDirectories("", 0755).text(), "mkdir : No such file or directory");
}

TEST(MakeTemporaryDirectory, NameAndPlaceFollowThePattern) {
  TempDir tmp;
  // The slash at the end checks that the path is joined without doubling it.
  ScopedVariable tmpdir("TMPDIR", tmp.path() + "/");
  // With no bits masked, the mode 0700 found below comes from the call itself.
  ScopedUmask mask(0);
  // The number has no leading zeros, and group 1 captures it for the range check. In "a*b*c" only
  // the last star gives way to the number; the first stays in the name.
  struct Case {
    std::string pattern;
    std::string expected;  // a regular expression for the name
  } cases[] = {
      {"hello", "hello(0|[1-9][0-9]*)"},           {"", "(0|[1-9][0-9]*)"},
      {"pre*suf", "pre(0|[1-9][0-9]*)suf"},        {"a*b*c", "a\\*b(0|[1-9][0-9]*)c"},
      {"with blank", "with blank(0|[1-9][0-9]*)"},
  };
  std::set<std::string> seen;
  for (const Case& row : cases) {
    std::string path;
    ASSERT_TRUE(makeTemporaryDirectory(row.pattern, &path).ok()) << row.pattern;
    // rfind from position 0 can match only at the start, so this asks whether the path begins with
    // the directory.
    ASSERT_EQ(path.rfind(tmp.path() + "/", 0), 0u) << path;
    std::string name = path.substr(tmp.path().size() + 1);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(name, match, std::regex(row.expected))) << row.pattern << " gave " << name;
    // The largest unsigned 32-bit number.
    EXPECT_LE(std::stoull(match[1]), 4294967295ull);
    EXPECT_EQ(modeOf(path), 0700u);
    seen.insert(name);
  }
  for (int i = 0; i < 20; ++i) {
    std::string path;
    ASSERT_TRUE(makeTemporaryDirectory("same", &path).ok());
    seen.insert(path);
  }
  // 5 names from the table and 20 paths from the loop. The first are bare names and the others
  // full paths, so the two groups cannot coincide.
  EXPECT_EQ(seen.size(), 25u) << "every call gets a directory of its own";
}

TEST(MakeTemporaryDirectory, Failures) {
  TempDir tmp;
  // The directory does not exist, yet the patterns with a separator still fail for the separator,
  // since the pattern is looked at first.
  ScopedVariable tmpdir("TMPDIR", tmp / "missing");
  std::string path = "untouched";
  EXPECT_EQ(makeTemporaryDirectory("bin/app", &path).text(), "mkdirtemp bin/app: pattern contains path separator");
  EXPECT_EQ(makeTemporaryDirectory("/", &path).text(), "mkdirtemp /: pattern contains path separator");
  EXPECT_EQ(path, "untouched");

  Error error = makeTemporaryDirectory("hello", &path);
  // A missing directory ends the attempts at the first draw, so the error holds a full candidate
  // name with its number.
  EXPECT_TRUE(std::regex_match(error.text(),
                               std::regex("mkdir " + tmp.path() + "/missing/hello[0-9]+: No such file or directory")))
      << error.text();
  EXPECT_TRUE(listDirectory(tmp.path()).empty());
}

TEST(RemoveAll, RemovesTheTreeButNotWhatLinksPointAt) {
  TempDir dir;
  std::string tree = dir / "tree";
  ASSERT_TRUE(makeDirectories(dir / "outside", 0755).ok());
  ASSERT_TRUE(makeDirectories(tree + "/a/b", 0755).ok());
  writeFile(dir / "outside/precious", "keep");
  writeFile(tree + "/a/b/file", "x");
  writeFile(tree + "/top", "y");
  // Links to a directory and to a file inside the tree: a walk that followed the first would
  // delete what lies outside.
  ASSERT_EQ(symlink((dir / "outside").c_str(), (tree + "/a/link").c_str()), 0);
  ASSERT_EQ(symlink((dir / "outside/precious").c_str(), (tree + "/filelink").c_str()), 0);
  EXPECT_TRUE(removeAll(tree).ok());
  EXPECT_FALSE(pathExists(tree));
  EXPECT_EQ(readFile(dir / "outside/precious"), "keep");

  EXPECT_TRUE(removeAll(dir / "never-there").ok());
  EXPECT_TRUE(removeAll("").ok());
  writeFile(dir / "plain", "z");
  EXPECT_TRUE(removeAll(dir / "plain").ok());
  // A link given as the path itself: rmdir refuses it as no directory, and unlink then removes the
  // link alone.
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "top-link").c_str()), 0);
  EXPECT_TRUE(removeAll(dir / "top-link").ok());
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"outside"});
  EXPECT_EQ(readFile(dir / "outside/precious"), "keep");
}

// A run at its limit of open files still removes the scratch directory it
// could not fill, and says what it had to leave.
TEST(RemoveAll, AnEmptyDirectoryNeedsNoDescriptorAndWhatIsLeftIsNamed) {
  TempDir dir;
  const std::string empty = dir / "empty";
  const std::string full = dir / "full";
  ASSERT_TRUE(makeDirectories(empty, 0700).ok());
  ASSERT_TRUE(makeDirectories(full, 0700).ok());
  writeFile(full + "/Makefile", "all:\n");
  // The results are kept and looked at after the block, so that no check runs while no file can be
  // opened.
  Error emptyRemoved, fullRemoved;
  bool exhausted = false;
  {
    NoDescriptorLeft limit;
    exhausted = limit.exhausted();
    emptyRemoved = removeAll(empty);
    fullRemoved = removeAll(full);
  }
  ASSERT_TRUE(exhausted) << "the limit of open files was not reached";
  EXPECT_TRUE(emptyRemoved.ok()) << emptyRemoved.text();
  EXPECT_FALSE(pathExists(empty));
  // The cause is the one from the walk, which could not open the directory, not the "not empty"
  // that the first rmdir met.
  EXPECT_EQ(fullRemoved.text(), "remove " + full + ": Too many open files");
  EXPECT_TRUE(pathExists(full + "/Makefile"));
  // With descriptors again, the rest goes.
  EXPECT_TRUE(removeAll(full).ok());
  EXPECT_FALSE(pathExists(full));
}

TEST(OutputFile, CreatesOrTruncatesWithMode0666LessTheMask) {
  TempDir dir;
  ScopedUmask mask(022);
  {
    OutputFile file;
    ASSERT_TRUE(file.create(dir / "new").ok());
    ASSERT_TRUE(file.write("first").ok());
    // 3 MiB in a single call; however many pieces the system takes it in, all must arrive in order
    // after "first".
    ASSERT_TRUE(file.write(std::string(3 << 20, 'z')).ok());
  }
  // 0666 less 022 is 0644.
  EXPECT_EQ(modeOf(dir / "new"), 0644u);
  EXPECT_EQ(readFile(dir / "new"), "first" + std::string(3 << 20, 'z'));

  // Longer than what is written next, so a file that was not truncated would show its old tail.
  writeFile(dir / "old", "a much longer text that was there before", 0600);
  {
    OutputFile file;
    ASSERT_TRUE(file.create(dir / "old").ok());
    ASSERT_TRUE(file.write("short").ok());
    // The open file passes to the new object and writing goes on at the same position. The emptied
    // object must not close it when destroyed.
    OutputFile moved = std::move(file);
    ASSERT_TRUE(moved.write("+more").ok());
  }
  EXPECT_EQ(readFile(dir / "old"), "short+more");
  EXPECT_EQ(modeOf(dir / "old"), 0600u) << "an existing file keeps its mode";
}

TEST(OutputFile, OpenAndWriteFailuresNameThePath) {
  TempDir dir;
  OutputFile file;
  EXPECT_EQ(file.create(dir / "absent/Makefile").text(),
            "open " + dir / "absent/Makefile" + ": No such file or directory");
  // create makes no parent directories, not even on the way to a failure.
  EXPECT_FALSE(pathExists(dir / "absent"));
  ASSERT_EQ(mkdir((dir / "adir").c_str(), 0755), 0);
  EXPECT_EQ(file.create(dir / "adir").text(), "open " + dir / "adir" + ": Is a directory");

  // Every write to /dev/full fails for lack of space. Reaching it by a link also shows that create
  // follows links, which InputFile refuses.
  ASSERT_EQ(symlink("/dev/full", (dir / "full").c_str()), 0);
  ASSERT_TRUE(file.create(dir / "full").ok());
  EXPECT_EQ(file.write("x").text(), "write " + dir / "full" + ": No space left on device");
  // Nothing to write means no system call, so even this device gives no error.
  EXPECT_TRUE(file.write("").ok());
}

// A stamp tells what stands at a path and whether another file took its
// place; a link is followed to what it names.
TEST(FileStamp, KindAndIdentity) {
  TempDir dir;
  EXPECT_EQ(stampOf(dir / "missing").kind, FileStamp::Kind::none);
  EXPECT_EQ(stampOf(dir.path()).kind, FileStamp::Kind::other);
  writeFile(dir / "launcher", "old");
  const FileStamp before = stampOf(dir / "launcher");
  EXPECT_EQ(before.kind, FileStamp::Kind::regular);
  EXPECT_EQ(stampOf(dir / "launcher"), before) << "nothing happened in between";
  ASSERT_EQ(symlink("launcher", (dir / "link").c_str()), 0);
  // The link is followed, so every field matches the stamp of its target.
  EXPECT_EQ(stampOf(dir / "link"), before);

  // A new file moved into place, as go build does, with the same content.
  writeFile(dir / "launcher.new", "old");
  // Both files exist side by side until the rename, so their inodes differ; the stamps must differ
  // even though the content is the same.
  ASSERT_EQ(rename((dir / "launcher.new").c_str(), (dir / "launcher").c_str()), 0);
  const FileStamp after = stampOf(dir / "launcher");
  EXPECT_EQ(after.kind, FileStamp::Kind::regular);
  EXPECT_NE(after, before);
}

// What would make a writer hang or write elsewhere is told apart from a
// regular file, and a link is not followed.
TEST(OtherThanRegularFile, NamesWhatStandsAtThePath) {
  TempDir dir;
  writeFile(dir / "file", "x");
  ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
  // The link itself is examined, so it makes no difference that its target is missing.
  ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  const std::pair<const char*, const char*> cases[] = {
      {"missing", ""},          {"file", ""},        {"link", "a symbolic link"}, {"dangling", "a symbolic link"},
      {"fifo", "a named pipe"}, {"", "a directory"},
  };
  // The empty name in the table stands for the scratch directory itself.
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(otherThanRegularFile(*name ? dir / name : dir.path()), kind) << name;
  }
  EXPECT_EQ(otherThanRegularFile("/dev/null"), "a device");
}

// An input file is read at offsets, and only a regular file opens: a link
// is not followed, and a named pipe does not wait for a writer.
TEST(InputFile, ReadsAtOffsetsAndOpensOnlyARegularFile) {
  TempDir dir;
  writeFile(dir / "file", "0123456789");
  InputFile file;
  ASSERT_FALSE(file.open(dir / "file").failed());
  EXPECT_EQ(file.size(), 10u);
  EXPECT_EQ(file.read(0, 4), "0123");
  // From offset 7 of 10 bytes only 3 remain, whatever length is asked for.
  EXPECT_EQ(file.read(7, 100), "789") << "fewer at the end";
  EXPECT_EQ(file.read(10, 1), "") << "none past it";
  ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  // The same object is opened again and again. On the first round it still holds "file", so the
  // empty read below shows that a failed open gives up the earlier file too.
  for (const std::string name : {"link", "fifo", ""}) {
    const std::string path = name.empty() ? dir.path() : dir / name;
    // One text for three routes: the link is refused by the open call, while the pipe and the
    // directory open and are turned away by their type.
    EXPECT_EQ(file.open(path).text(), "open " + path + ": not a regular file") << name;
    EXPECT_EQ(file.read(0, 4), "") << "closed after a failed open";
  }
  EXPECT_EQ(file.open(dir / "missing").text(), "open " + dir / "missing" + ": No such file or directory");
}

}  // namespace
}  // namespace tarvane::files
