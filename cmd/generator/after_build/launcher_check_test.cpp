// What LauncherCheck::verify says of each thing that can stand at a
// launcher's path after make (what a launcher must be is in
// launcher_rules_test.cpp).

#include "cmd/generator/after_build/launcher_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "cmd/generator/record/generator.h"
#include "testsupport/executable_fixture.h"
#include "testsupport/runner.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

const std::string kModule = "example.com/hello";

class LauncherCheckTest : public ::testing::Test {
 protected:
  Generator record() const {
    Generator generator;
    generator.Name = "hello";
    generator.Output = output_.path();
    generator.Module = kModule;
    generator.Targets = TextList::of({"linux/amd64", "windows/amd64"});
    return generator;
  }
  TempDir output_{"launcher-check"};
  std::string linux_ = output_ / "hello-linux-amd64";
  std::string windows_ = output_ / "hello-windows-amd64.exe";
};

TEST_F(LauncherCheckTest, SaysWhatStandsAtEachLaunchersPathAfterMake) {
  const std::string elsewhere = output_ / "elsewhere";
  const std::string missing = "make ended with status 0 without writing every launcher: ";
  struct Case {
    const char* label;
    std::string linuxBefore;  // "": nothing
    std::string linuxAfter;   // "keep", "launcher", "text", "link", "directory", "pipe" or "" (nothing)
    std::string want;         // the Windows launcher is always written
  } cases[] = {
      {"both written", "", "launcher", ""},
      {"an earlier launcher replaced", "earlier", "launcher", ""},
      {"not written", "", "", missing + linux_ + " (not found)"},
      {"an earlier file left", "earlier", "keep", missing + linux_ + " (unchanged since this run began)"},
      {"a text written", "", "text",
       linux_ + " is no program (no ELF, Mach-O or PE header), not an ELF program for linux/amd64: make wrote "
                "something else at the launcher's path"},
      // Go's build writes through it into the file it points at.
      {"a link planted during the build", "", "link",
       linux_ + " is a symbolic link, not a launcher: it was put there while make ran"},
      {"a directory made during the build", "", "directory",
       linux_ + " is a directory, not a launcher: it was put there while make ran"},
      {"a named pipe made during the build", "", "pipe",
       linux_ + " is a named pipe, not a launcher: it was put there while make ran"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(linux_);
    std::filesystem::remove_all(elsewhere);
    // The Windows launcher written anew each time: a file rewritten in place
    // with the same bytes could keep its stamp within one tick of the clock.
    std::filesystem::remove(windows_);
    if (!c.linuxBefore.empty()) writeFile(linux_, c.linuxBefore);
    const LauncherCheck check(record());
    // What make leaves.
    writeFile(windows_, fixtureLauncher("windows/amd64", kModule), 0755);
    if (c.linuxAfter == "launcher") {
      std::filesystem::remove(linux_);
      writeFile(linux_, fixtureLauncher("linux/amd64", kModule), 0755);
    }
    if (c.linuxAfter == "text") writeFile(linux_, "launcher\n");
    if (c.linuxAfter == "link") {
      writeFile(elsewhere, fixtureLauncher("linux/amd64", kModule), 0755);
      ASSERT_EQ(symlink(elsewhere.c_str(), linux_.c_str()), 0);
    }
    if (c.linuxAfter == "directory") {
      ASSERT_EQ(mkdir(linux_.c_str(), 0755), 0);
    }
    if (c.linuxAfter == "pipe") {
      ASSERT_EQ(mkfifo(linux_.c_str(), 0644), 0);
    }
    const Error error = check.verify();
    EXPECT_EQ(error.text(), c.want);
    EXPECT_FALSE(error.exitStatus().has_value()) << "status 1";
  }
}

TEST_F(LauncherCheckTest, EveryLauncherThatFailsIsNamedOnALineOfItsOwn) {
  const LauncherCheck check(record());
  writeFile(linux_, fixtureLauncher("linux/amd64", "example.com/other"), 0755);
  EXPECT_EQ(check.verify().text(),
            "make ended with status 0 without writing every launcher: " + windows_ + " (not found)\n" + linux_ +
                " is a Go program of the module example.com/other, not of example.com/hello: another build wrote "
                "the launcher's path while this one ran (another run into the same directory?)");
  writeFile(windows_, fixtureLauncher("linux/amd64", kModule), 0755);
  EXPECT_EQ(check.verify().text(),
            linux_ +
                " is a Go program of the module example.com/other, not of example.com/hello: another build wrote "
                "the launcher's path while this one ran (another run into the same directory?)\n" +
                windows_ +
                " is an ELF program for amd64, not a PE program for windows/amd64: go build did not get "
                "the target's GOOS and GOARCH");
}

// go build leaves a launcher it finds up to date as it is; in a read-only
// directory, or one of another account, it cannot even touch it. Only go
// build's own judgement tells such a launcher from an older one, whatever its
// headers say: asked of a file that passes every other check, and only then.
TEST_F(LauncherCheckTest, AnUnchangedLauncherPassesOnlyWhenGoFindsItUpToDate) {
  const std::string unchanged =
      "make ended with status 0 without writing every launcher: " + linux_ + " (unchanged since this run began)";
  struct Case {
    const char* label;
    std::string earlier;  // the linux launcher before the build, left as it was
    bool upToDate;        // go build's judgement
    std::string want;
    int asked;
  } cases[] = {
      {"found up to date", fixtureLauncher("linux/amd64", kModule), true, "", 1},
      {"not up to date", fixtureLauncher("linux/amd64", kModule), false, unchanged, 1},
      {"another module's launcher", fixtureLauncher("linux/amd64", "example.com/other"), true, unchanged, 0},
      {"a text", "launcher\n", true, unchanged, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    writeFile(linux_, c.earlier, 0755);
    std::filesystem::remove(windows_);  // written anew, as above
    const LauncherCheck check(record());
    writeFile(windows_, fixtureLauncher("windows/amd64", kModule), 0755);
    std::vector<std::string> asked;
    const Error error = check.verify([&](std::string_view target) {
      asked.emplace_back(target);
      return c.upToDate;
    });
    EXPECT_EQ(error.text(), c.want);
    EXPECT_EQ(asked, std::vector<std::string>(static_cast<std::size_t>(c.asked), "linux/amd64"));
  }
}

// go build decides by a launcher's build ID that it is up to date and keeps
// the file, touched or left alone: only the content ID tells whether its
// bytes are still those go build wrote. A file written anew during the run
// (another file than the one stamped, or the first at its path) is one that
// go build hashed itself a moment before, and is not hashed again.
TEST_F(LauncherCheckTest, AFileGoBuildKeptIsHashedAndOneItWroteAnewIsNot) {
  const std::string whole = fixtureLauncher("linux/amd64", kModule);
  // A byte more: the stamps differ by the size, whatever the clock says.
  const std::string changed = whole + "x";
  const std::string refused =
      linux_ +
      " is an ELF program for amd64 whose bytes hash to the content ID ID, not to ID, which ends its Go "
      "build ID: the file changed after go build wrote it (cut short, or bytes changed in place), and go "
      "build keeps a launcher whose build ID is up to date, whatever its bytes";
  struct Case {
    const char* label;
    bool before;   // a launcher stood at the path when the run began
    bool inPlace;  // the bytes written into that same file, else into a new one renamed there
    std::string want;
  } cases[] = {
      {"kept, and changed in place", true, true, refused},
      {"written anew over it", true, false, ""},
      {"the first at its path", false, false, ""},
  };
  const std::regex contentIds("(content ID |not to )[A-Za-z0-9_-]{20}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(linux_);
    std::filesystem::remove(windows_);  // written anew, as above
    if (c.before) writeFile(linux_, whole, 0755);
    const LauncherCheck check(record());
    writeFile(windows_, fixtureLauncher("windows/amd64", kModule), 0755);
    if (c.inPlace) {
      std::ofstream(linux_, std::ios::binary | std::ios::trunc) << changed;
    } else {
      writeFile(linux_ + ".new", changed, 0755);
      std::filesystem::rename(linux_ + ".new", linux_);
    }
    EXPECT_EQ(std::regex_replace(check.verify().text(), contentIds, "$1ID"), c.want);
  }
}

// The launchers are read whole on threads of their own; an interrupt, which
// `stop` reports, ends every reading before its next megabyte.
TEST_F(LauncherCheckTest, AnInterruptEndsTheReadingOfEveryLauncher) {
  // Both files kept from before the run and written in place (a size of
  // their own before, so that the stamps differ whatever the clock says).
  writeFile(linux_, "earlier", 0755);
  writeFile(windows_, "earlier", 0755);
  const LauncherCheck check(record());
  writeFile(linux_, fixtureLauncher("linux/amd64", kModule), 0755);
  writeFile(windows_, fixtureLauncher("windows/amd64", kModule), 0755);
  std::atomic<int> asked{0};
  EXPECT_EQ(check.verify({}, [&] { return ++asked > 0; }).text(),
            linux_ + " is an ELF program for amd64 whose check was interrupted\n" + windows_ +
                " is a PE program for amd64 whose check was interrupted");
  EXPECT_EQ(asked.load(), 2) << "once for each launcher";
}

// go build writes a launcher with the execute bits the umask leaves, and
// keeps the mode of one it finds up to date: a launcher that lost them stays
// so, and would not start.
TEST_F(LauncherCheckTest, ALauncherItsOwnerMayNotExecuteIsRefused) {
  struct Case {
    unsigned mode;
    std::string want;
  } cases[] = {
      {0755, ""},
      {0700, ""},
      {0644, linux_ + " is a file that its owner may not execute (mode 0644), not a launcher that starts: go build "
                      "keeps the mode of a launcher it finds up to date, so one that lost its execute bits stays so "
                      "(a copy that dropped them, a chmod), or the umask of the build took the owner's"},
      {0055, linux_ + " is a file that its owner may not execute (mode 0055), not a launcher that starts: go build "
                      "keeps the mode of a launcher it finds up to date, so one that lost its execute bits stays so "
                      "(a copy that dropped them, a chmod), or the umask of the build took the owner's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Written by the build: nothing stood there before.
    std::filesystem::remove(linux_);
    std::filesystem::remove(windows_);
    const LauncherCheck check(record());
    writeFile(windows_, fixtureLauncher("windows/amd64", kModule), 0755);
    writeFile(linux_, fixtureLauncher("linux/amd64", kModule), c.mode);
    ASSERT_EQ(chmod(linux_.c_str(), c.mode), 0);
    EXPECT_EQ(check.verify().text(), c.want);
  }
}

}  // namespace
}  // namespace tarvane::testing
