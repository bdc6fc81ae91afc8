#include "cmd/generator/record/generator.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cmd/generator/record/template_set.h"
#include "gtest/gtest.h"
#include "testsupport/standins.h"
#include "testsupport/tarvane_fixture.h"
#include "testsupport/testsupport.h"

namespace tarvane {
namespace {

using testing::listDirectory;
using testing::pathExists;
using testing::readFile;
using testing::ScopedVariable;
using testing::TempDir;
using testing::writeFile;

std::size_t openDescriptors() { return listDirectory("/proc/self/fd").size(); }

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

const std::vector<std::string> kOutputNames = {"Makefile", "main.go", "shim.go"};

Generator sampleRecord(const std::string& output) {
  Generator record;
  record.Name = "hello";
  record.Output = output;
  record.Targets = TextList::of({"linux/amd64", "windows/amd64"});
  record.Module = "example.com/builder/hello";
  record.Image = "alpine:3";
  return record;
}

// The program's own template set, built once for all the tests here.
const TemplateSet& templates() {
  static const TemplateSet set = [] {
    TemplateSet built;
    Error error = buildTemplateSet(embeddedTemplates(), &built);
    if (error.failed()) throw std::runtime_error(error.text());
    return built;
  }();
  return set;
}

class GeneratorTest : public ::testing::Test {};

TEST_F(GeneratorTest, CopyTemplatesTruncatesItsOwnFilesAndLeavesOthersAlone) {
  TempDir fresh, used;
  Generator record = sampleRecord("/work/dist");
  ASSERT_TRUE(record.copyTemplates(templates(), fresh.path()).ok());
  EXPECT_EQ(listDirectory(fresh.path()), kOutputNames);

  writeFile(used / "Makefile", std::string(10000, '#'));
  writeFile(used / "notes.txt", "mine");
  ASSERT_TRUE(record.copyTemplates(templates(), used.path()).ok());
  ASSERT_TRUE(record.copyTemplates(templates(), used.path()).ok());
  for (const std::string& name : kOutputNames) EXPECT_EQ(readFile(used / name), readFile(fresh / name)) << name;
  EXPECT_EQ(readFile(used / "notes.txt"), "mine");
}

TEST_F(GeneratorTest, CopyTemplatesFailuresNameTheFileAndCloseWhatWasOpened) {
  TempDir dir;
  Generator record = sampleRecord("/work/dist");
  std::size_t before = openDescriptors();

  std::string missing = dir / "missing";
  Error error = record.copyTemplates(templates(), missing);
  EXPECT_TRUE(std::regex_match(
      error.text(), std::regex("open " + missing + "/(Makefile|main\\.go|shim\\.go): No such file or directory")))
      << error.text();
  EXPECT_FALSE(pathExists(missing));

  // Writes into main.go fail as on a full disk.
  ASSERT_EQ(symlink("/dev/full", (dir / "main.go").c_str()), 0);
  EXPECT_EQ(record.copyTemplates(templates(), dir.path()).text(),
            "write " + dir / "main.go" + ": No space left on device");
  EXPECT_EQ(openDescriptors(), before);
}

class RunTest : public GeneratorTest, public testing::Sandbox {
 protected:
  RunTest() : Sandbox("run-test") {
    // Stand-ins for make and cmd: each records its name and arguments, its
    // directory, the files there and its standard input into $RECORD, writes
    // the launchers, then exits with $STATUS.
    testing::installStandIn("listing_make.sh", bin_ / "make");
    testing::installStandIn("listing_make.sh", bin_ / "cmd");
  }

  // What the stand-in recorded, one line per element.
  std::vector<std::string> recorded() const {
    std::vector<std::string> lines;
    std::string text = readFile(record_);
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }
  TempDir bin_{"run-bin"};
  std::string record_ = root_ / "record";
  std::string output_ = root_ / "out put/dist";
  ScopedVariable tmpdir_{"TMPDIR", tmp_};
  ScopedVariable path_{"PATH", bin_.path() + ":/usr/bin:/bin"};
  ScopedVariable recordVariable_{"RECORD", record_};
  ScopedVariable os_{"OS", std::nullopt};
};

TEST_F(RunTest, BuildsInAFreshScratchDirectoryAndRemovesIt) {
  ASSERT_TRUE(sampleRecord(output_).Run(templates()).ok());
  struct stat info;
  ASSERT_EQ(stat(output_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  std::vector<std::string> lines = recorded();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "make ");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(realPath(tmp_) + "/hello(0|[1-9][0-9]*)"))) << lines[1];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 5), kOutputNames);
  EXPECT_EQ(lines[5], "input:");
  expectNoScratchLeft();
}

// The build tool is make, or cmd /c make when OS is exactly Windows_NT. With
// neither on the search path, the error names the tool looked for and has no
// exit status of its own, which the built program's test of a missing make
// (CommandLine.MissingBuildToolFailsWithStatusOne) sees only as its status 1.
TEST_F(RunTest, OnlyWindowsNtExactlyGoesThroughCmd) {
  struct Case {
    std::optional<std::string> os;
    std::string child;
  } cases[] = {
      {"Windows_NT", "cmd /c make"}, {"windows_nt", "make "}, {"Windows_NT ", "make "},
      {" Windows_NT", "make "},      {"", "make "},           {std::nullopt, "make "},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE("OS=" + row.os.value_or("(absent)"));
    ScopedVariable os("OS", row.os);
    ASSERT_TRUE(sampleRecord(output_).Run(templates()).ok());
    EXPECT_EQ(recorded().at(0), row.child);

    const std::string tool = row.child.substr(0, row.child.find(' '));
    ScopedVariable path("PATH", root_.path());
    Error missing = sampleRecord(output_).Run(templates());
    EXPECT_EQ(missing.text(), "exec: \"" + tool + "\": executable file not found in %PATH%");
    EXPECT_FALSE(missing.exitStatus().has_value());
  }
  expectNoScratchLeft();
}

TEST_F(RunTest, FailuresBeforeTheBuildStartNoChild) {
  Generator refused = sampleRecord(output_);
  refused.Name = "hello\nall:";
  EXPECT_TRUE(refused.Run(templates()).failed());
  EXPECT_FALSE(pathExists(output_)) << "refused before the output directory is made";
  expectNoScratchLeft();

  writeFile(root_ / "file", "");
  EXPECT_EQ(sampleRecord(root_ / "file/dist").Run(templates()).text(), "mkdir " + root_ / "file" + ": Not a directory");
  expectNoScratchLeft();

  Generator slash = sampleRecord(output_);
  slash.Name = "bin/app";
  EXPECT_EQ(slash.Run(templates()).text(), "mkdirtemp bin/app: pattern contains path separator");
  EXPECT_TRUE(pathExists(output_)) << "the output directory is made first";
  expectNoScratchLeft();

  ScopedVariable missing("TMPDIR", root_ / "no-tmp");
  Error error = sampleRecord(output_).Run(templates());
  EXPECT_TRUE(std::regex_match(
      error.text(), std::regex("cannot make the scratch directory of the build in TMPDIR \"" + root_.path() +
                               "/no-tmp\": mkdir " + root_.path() + "/no-tmp/hello[0-9]+: No such file or directory")))
      << error.text();
  EXPECT_FALSE(pathExists(record_));
}

// For the life of the object, the interrupts run the handler that does
// nothing: an interrupt that a run records and leaves unreported is raised
// again when the run ends, and the default action would end this test.
class SignalsThatDoNothing {
 public:
  SignalsThatDoNothing() {
    for (std::size_t i = 0; i < 3; ++i) {
      struct sigaction nothing = {};
      nothing.sa_handler = [](int) {};
      sigaction(kNumbers[i], &nothing, &saved_[i]);
    }
  }
  ~SignalsThatDoNothing() {
    for (std::size_t i = 0; i < 3; ++i) sigaction(kNumbers[i], &saved_[i], nullptr);
  }
  SignalsThatDoNothing(const SignalsThatDoNothing&) = delete;
  SignalsThatDoNothing& operator=(const SignalsThatDoNothing&) = delete;

 private:
  static constexpr int kNumbers[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved_[3] = {};
};

class InterruptedRunTest : public RunTest {
 protected:
  SignalsThatDoNothing signals_;
};

// Each interrupt is raised by the run's own observer, so that it lands
// exactly at that point; raise() runs the handler before it returns.
TEST_F(InterruptedRunTest, EachPointEndsWithTheInterruptAndLeavesNoScratchDirectory) {
  struct Case {
    Generator::Step step;
    int signal;
    std::uint32_t status;
    bool makeStarted;
  } cases[] = {
      {Generator::Step::outputReady, SIGTERM, 143, false},
      {Generator::Step::rendered, SIGINT, 130, false},
      // make has succeeded and the launchers are there; the removal comes next.
      {Generator::Step::built, SIGHUP, 129, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    std::remove(record_.c_str());
    Error error = sampleRecord(output_).Run(templates(), [&](Generator::Step step) {
      if (step == c.step) raise(c.signal);
    });
    EXPECT_EQ(error.text(), "interrupted");
    EXPECT_EQ(error.exitStatus(), c.status);
    EXPECT_EQ(pathExists(record_), c.makeStarted);
    EXPECT_TRUE(pathExists(output_));
    expectNoScratchLeft();
  }
}

TEST_F(InterruptedRunTest, AnInterruptDuringMakeReachesTheBuild) {
  // This make interrupts the run that started it, then waits for the
  // interrupt to come back to it.
  testing::installStandIn("interrupting_make.sh", bin_ / "make");
  Error error = sampleRecord(output_).Run(templates());
  EXPECT_EQ(error.text(), "interrupted");
  EXPECT_EQ(error.exitStatus(), 143u);
  EXPECT_EQ(readFile(record_), "TERM\n");
  expectNoScratchLeft();
}

TEST_F(RunTest, MakeThatEndsWellWithoutTheLaunchersFailsNamingThem) {
  const std::string linux = output_ + "/hello-linux-amd64";
  const std::string windows = output_ + "/hello-windows-amd64.exe";
  const std::string prefix = "make ended with status 0 without writing every launcher: ";
  const std::string launchers = "launcher_writing_make.sh";
  const std::string idle = "idle_make.sh";
  struct Case {
    const char* label;
    std::string make;    // the stand-in (testsupport/standins/)
    std::string before;  // "directory" or "file": what stands at the Linux launcher's path
    std::string want;    // empty: success
  } cases[] = {
      {"writes nothing", idle, "", prefix + linux + " (not found), " + windows + " (not found)"},
      {"leaves an earlier launcher", idle, "file",
       prefix + linux + " (unchanged since this run began), " + windows + " (not found)"},
      // Refused before make runs, which would leave a stray file inside it.
      {"a directory in the way", launchers, "directory",
       linux + " is a directory, not a launcher: remove it, or give another --output"},
      {"writes both", launchers, "file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(output_);
    ASSERT_TRUE(std::filesystem::create_directories(output_));
    if (c.before == "file") writeFile(linux, "launcher of an earlier run");
    if (c.before == "directory") {
      ASSERT_EQ(mkdir(linux.c_str(), 0755), 0);
    }
    testing::installStandIn(c.make, bin_ / "make");
    Error error = sampleRecord(output_).Run(templates());
    EXPECT_EQ(error.text(), c.want);
    EXPECT_FALSE(error.exitStatus().has_value());
    expectNoScratchLeft();
  }
}

// A failed allocation at any point of the run (a check that reads a file
// whose headers declare gigabytes, say) fails it with status 1, and the
// scratch directory goes as on any other failure.
TEST_F(RunTest, AFailedAllocationFailsTheRunAndLeavesNoScratchDirectory) {
  for (Generator::Step step : {Generator::Step::outputReady, Generator::Step::rendered, Generator::Step::built}) {
    SCOPED_TRACE(static_cast<int>(step));
    Error error = sampleRecord(output_).Run(templates(), [&](Generator::Step now) {
      if (now == step) throw std::bad_alloc();
    });
    EXPECT_EQ(error.text(), kOutOfMemory);
    EXPECT_FALSE(error.exitStatus().has_value()) << "status 1";
    expectNoScratchLeft();
  }
}

TEST_F(RunTest, GoWorksInTheScratchDirectoryUnlessTheUserChoseElsewhere) {
  testing::installStandIn("gotmpdir_make.sh", bin_ / "make");
  struct Case {
    std::optional<std::string> value;
    bool scratch;  // GOTMPDIR is the scratch directory
  } cases[] = {{std::nullopt, true}, {"", true}, {"/var/tmp/mine", false}};
  for (const Case& c : cases) {
    ScopedVariable gotmpdir("GOTMPDIR", c.value);
    ASSERT_TRUE(sampleRecord(output_).Run(templates()).ok());
    const std::string line = recorded().at(0);
    const std::string directory = line.substr(0, line.find(' '));
    EXPECT_EQ(line, directory + " " + (c.scratch ? directory : *c.value)) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tarvane
