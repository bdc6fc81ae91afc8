#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/files/files.h"
#include "platform/files/win32.h"

namespace tarvane::files {
namespace {

struct PathCase {
  const char* path;
  const char* want;
};

TEST(CleanPath, WindowsRules) {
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
  for (const PathCase& c : cases) EXPECT_EQ(cleanPath(c.path), c.want) << "path: " << c.path;
}

TEST(JoinPath, WindowsRules) {
  struct JoinCase {
    const char* a;
    const char* b;
    const char* want;
  };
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
    EXPECT_EQ(joinPath(c.a, c.b), c.want) << "join: [" << c.a << "] [" << c.b << "]";
  }
}

TEST(AbsolutePath, RootedAndDriveRelativePathsTakeTheRightVolume) {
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
    EXPECT_EQ(absolutePath(c.directory, c.path), c.want) << "[" << c.directory << "] [" << c.path << "]";
  }
}

TEST(IsAbsolute, NeedsAVolumeAndARoot) {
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
  for (const auto& c : cases) EXPECT_EQ(isAbsolute(c.path), c.want) << c.path;
}

TEST(SlashForms, ConvertEverySeparator) {
  EXPECT_EQ(separator(), '\\');
  EXPECT_EQ(toSlash("C:\\Users\\me\\proj\\dist"), "C:/Users/me/proj/dist");
  EXPECT_EQ(toSlash("out/bin\\x"), "out/bin/x");
  EXPECT_EQ(fromSlash("C:/work/dist"), "C:\\work\\dist");
  EXPECT_EQ(fromSlash("\\\\host/share"), "\\\\host\\share");
}

TEST(CurrentDirectory, IsTheProcessDirectoryInUtf8) {
  std::string directory;
  ASSERT_TRUE(makeTemporaryDirectory("cwd-ü-*-test", &directory).ok());
  wchar_t saved[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(::SetCurrentDirectoryW(win32::widen(directory).c_str()));
  std::string got;
  Error error = currentDirectory(&got);
  ::SetCurrentDirectoryW(saved);
  removeAll(directory);
  ASSERT_TRUE(error.ok()) << error.text();
  EXPECT_EQ(got, directory);
  EXPECT_TRUE(isAbsolute(got));
}

}  // namespace
}  // namespace tarvane::files
