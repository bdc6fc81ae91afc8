/*
 * Checks the path functions with tables of inputs and expected results. The syntax is passed in
 * explicitly, so the Windows rules are tested on a POSIX host and the other way round; only the
 * last test depends on the platform. A failing row prints its input, which tells it apart from the
 * others in its loop.
 */
#include "platform/files/path_syntax.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/files.h"

// Both rule sets, on every host.
namespace tarvane::files {
namespace {

struct PathCase {
  const char* path;
  const char* want;
};

TEST(CleanPath, PosixRules) {
  struct Case {
    const char* path;
    const char* want;
  };
  // "abc/def/../../.." goes from "abc/def" to "abc" to nothing, and the third ".." is then kept
  // because there is no root to stop it. Under a root, as in "/abc/../../..", the surplus ones
  // vanish. Names that merely begin with dots, "..b" and "...", are ordinary elements.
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
    EXPECT_EQ(cleanPath(c.path, posixPaths), c.want) << "path \"" << c.path << "\"";
  }
}

TEST(CleanPath, WindowsRules) {
  // In "c:abc\..\..\.\.\..\def" the first ".." removes "abc", the other two are kept, and the
  // drive goes back in front: "c:..\..\def". With a UNC volume, ".." can't climb above the share,
  // so "\\host\share\..\.." ends at its root. "\\i\..\c$" has no valid share name, so "i" is an
  // element like others and gets removed.
  const PathCase cases[] = {
      {"", "."},
      {"C:", "C:."},
      {"C:\\", "C:\\"},
      {"C:/", "C:\\"},
      {"C:/work/dist", "C:\\work\\dist"},
      {"C:\\Users\\me\\proj\\\\dist\\", "C:\\Users\\me\\proj\\dist"},
      {"c:\\abc\\def\\..\\..", "c:\\"},
      {"c:\\..\\abc", "c:\\abc"},
      {"c:..\\abc", "c:..\\abc"},
      {"c:abc\\..\\..\\.\\.\\..\\def", "c:..\\..\\def"},
      {"abc/./../../def", "..\\def"},
      {"a\\b/c", "a\\b\\c"},
      {"\\", "\\"},
      {"/", "\\"},
      {"\\..\\x", "\\x"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"//host/share/foo/../baz", "\\\\host\\share\\baz"},
      {"\\\\host\\share\\..\\..", "\\\\host\\share\\"},
      {"\\\\i\\..\\c$", "\\c$"},
      {"a/../c:", ".\\c:"},  // must not turn into the drive c:
      {"a/../c:/x", ".\\c:\\x"},
  };
  for (const PathCase& c : cases) EXPECT_EQ(cleanPath(c.path, windowsPaths), c.want) << "path: " << c.path;
}

TEST(JoinPath, PosixRules) {
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  };
  // A second part that starts with '/' doesn't start afresh: "/home/me" and "/abs" give
  // "/home/me/abs". Only when both parts are empty is the result empty.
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
    EXPECT_EQ(joinPath(c.a, c.b, posixPaths), c.want) << "join \"" << c.a << "\" \"" << c.b << "\"";
  }
}

TEST(JoinPath, WindowsRules) {
  struct JoinCase {
    const char* a;
    const char* b;
    const char* want;
  };
  // A bare "C:" is joined without a separator, because adding one would turn a path relative to
  // the drive into one from its root. "//" and "a" make "//\a", four characters and thus too short
  // for a UNC volume, which cleans to "\a".
  const JoinCase cases[] = {
      {"C:\\Users\\me\\proj", "dist", "C:\\Users\\me\\proj\\dist"},
      {"C:\\Users\\me\\proj\\", "dist", "C:\\Users\\me\\proj\\dist"},
      {"C:/work", "hello123/Makefile", "C:\\work\\hello123\\Makefile"},
      {"C:\\", "dist", "C:\\dist"},
      {"C:", "dist", "C:dist"},  // relative to the drive's own directory
      {"C:", "\\dist", "C:\\dist"},
      {"C:", "", "C:."},
      {"C:\\a", "..\\b", "C:\\b"},
      {"", "dist", "dist"},
      {"dist", "", "dist"},
      {"", "", ""},
      {"\\\\host\\share", "x", "\\\\host\\share\\x"},
      {"\\", "\\host\\share", "\\host\\share"},  // never a UNC path out of two that are not
      {"//", "a", "\\a"},
  };
  for (const JoinCase& c : cases) {
    EXPECT_EQ(joinPath(c.a, c.b, windowsPaths), c.want) << "join: [" << c.a << "] [" << c.b << "]";
  }
}

TEST(AbsolutePath, PosixRules) {
  EXPECT_EQ(absolutePath("/home/me", "out/bin", posixPaths), "/home/me/out/bin");
  EXPECT_EQ(absolutePath("/home/me", "../out", posixPaths), "/home/out");
  // An absolute path ignores the directory but is still cleaned.
  EXPECT_EQ(absolutePath("/home/me", "/srv//out/", posixPaths), "/srv/out");
}

TEST(AbsolutePath, RootedAndDriveRelativePathsTakeTheRightVolume) {
  // A rooted path takes over the directory's volume, be it a drive or a UNC share. "c:out" counts
  // as being on drive C: despite its case and lands in the directory, whereas "D:out" names
  // another drive and starts at that drive's root.
  const struct {
    const char* directory;
    const char* path;
    const char* want;
  } cases[] = {
      {"C:\\work", "out\\bin", "C:\\work\\out\\bin"},
      {"C:\\work", "/out/bin", "C:\\out\\bin"},
      {"C:\\work", "\\out", "C:\\out"},
      {"C:\\work", "D:\\out", "D:\\out"},
      {"C:\\work", "c:out", "C:\\work\\out"},
      {"C:\\work", "D:out", "D:\\out"},
      {"\\\\host\\share\\proj", "\\out", "\\\\host\\share\\out"},
      {"C:\\work", "..\\out", "C:\\out"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(absolutePath(c.directory, c.path, windowsPaths), c.want) << "[" << c.directory << "] [" << c.path << "]";
  }
}

TEST(IsAbsolute, NeedsAVolumeAndARoot) {
  // "\a" lacks the volume and "C:a" the root, so neither is absolute. A bare "\\host\share" is,
  // even without a separator after it.
  const struct {
    const char* path;
    bool want;
  } cases[] = {
      {"C:\\a", true},
      {"C:/a", true},
      {"c:\\", true},
      {"C:", false},
      {"C:a", false},
      {"\\a", false},
      {"/a", false},
      {"a\\b", false},
      {"\\\\host\\share", true},
      {"//host/share/x", true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAbsolute(c.path, windowsPaths), c.want) << c.path;
}

TEST(SlashForms, PosixKeepsBackslashes) {
  EXPECT_TRUE(isAbsolute("/x", posixPaths));
  EXPECT_FALSE(isAbsolute("x/y", posixPaths));
  EXPECT_FALSE(isAbsolute("", posixPaths));
  // Under POSIX rules a drive letter means nothing, so this is a relative name.
  EXPECT_FALSE(isAbsolute("C:\\x", posixPaths));
  // A backslash is an ordinary character in a POSIX file name; converting it would name a
  // different file.
  EXPECT_EQ(toSlash("a\\b/c", posixPaths), "a\\b/c");
  EXPECT_EQ(fromSlash("a/b", posixPaths), "a/b");
}

TEST(SlashForms, ConvertEverySeparator) {
  EXPECT_EQ(toSlash("C:\\Users\\me\\proj\\dist", windowsPaths), "C:/Users/me/proj/dist");
  // Only backslashes are replaced, so a path that mixes both kinds ends up with slashes
  // throughout.
  EXPECT_EQ(toSlash("out/bin\\x", windowsPaths), "out/bin/x");
  EXPECT_EQ(fromSlash("C:/work/dist", windowsPaths), "C:\\work\\dist");
  // The leading backslashes of a UNC path are already in the form wanted and stay as they are.
  EXPECT_EQ(fromSlash("\\\\host/share", windowsPaths), "\\\\host\\share");
}

// files.h offers the host's own rules.
TEST(HostPaths, AreTheRulesOfTheHostBuiltFor) {
#ifdef _WIN32
  // Compares addresses, not contents: the constants are inline variables, which have one address
  // in the whole program, so hostPaths must return the shared object and not a copy of it.
  EXPECT_EQ(&hostPaths(), &windowsPaths);
  EXPECT_EQ(separator(), '\\');
  EXPECT_EQ(cleanPath("C:/work//dist"), "C:\\work\\dist");
#else
  EXPECT_EQ(&hostPaths(), &posixPaths);
  EXPECT_EQ(separator(), '/');
  // Calls the overload without a syntax, which shows that it passes the host's rules on.
  EXPECT_EQ(cleanPath("/work//dist"), "/work/dist");
#endif
}

}  // namespace
}  // namespace tarvane::files
