// The check after the build on what the real make and the real Go toolchain
// build, offline: a launcher that needs the system's dynamic loader fails the
// run naming GOFLAGS; each arm launcher gets the level its Go runtime needs;
// a launcher go build finds up to date but cannot touch is taken as it is,
// and an older one that a build leaves alone is not; nor one that changed
// after go build wrote it, which go build keeps as up to date.

#include <sys/mount.h>
#include <sys/stat.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testsupport/executable_fixture.h"
#include "testsupport/go_env.h"
#include "testsupport/launchers.h"
#include "testsupport/skip.h"
#include "testsupport/standins.h"
#include "testsupport/tarvane_fixture.h"
#include "testsupport/testsupport.h"
#include "testsupport/tmpfs_mount.h"

namespace tarvane {
namespace {

using testing::Environment;
using testing::lastLine;
using testing::RunResult;

class AfterTheBuildTest : public testing::TarvaneTest {
 protected:
  AfterTheBuildTest() : TarvaneTest("after-build-test") {}

  // A build of `targets` into output_ under the offline Go environment and
  // `environment`, with `options` after the rest.
  RunResult build(const std::vector<std::string>& targets, const Environment& environment = {},
                  const std::vector<std::string>& options = {}) const {
    std::vector<std::string> more = {"--image", "alpine:3", "--module", "example.com/hello"};
    for (std::size_t i = 1; i < targets.size(); ++i) more.insert(more.end(), {"--target", targets[i]});
    more.insert(more.end(), options.begin(), options.end());
    Environment all = {{"TMPDIR", tmp_}, {"OS", std::nullopt}};
    for (const auto& [name, value] : environment) all[name] = value;
    return testing::buildLauncher(output_, "hello", targets.at(0), more, all).build;
  }

  // A build setting of a launcher, as `go version -m` shows it.
  static std::string setting(const std::string& launcher, const std::string& key) {
    const RunResult info = testing::runProgram({"go", "version", "-m", launcher});
    const std::size_t at = info.out.find("\tbuild\t" + key + "=");
    if (info.status != 0 || at == std::string::npos) return "(none)";
    const std::size_t start = at + 8 + key.size();
    return info.out.substr(start, info.out.find('\n', start) - start);
  }

  // The launcher's inode and modification time: the same file, untouched.
  static std::pair<ino_t, std::int64_t> identity(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return {info.st_ino, info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec};
  }

  std::string output_ = root_ / "dist";
  std::string launcher_ = output_ + "/hello-linux-amd64";
  std::string goflags_ = testing::goOfflineEnvironment()["GOFLAGS"].value_or("");
};

// Distributions' build environments set GOFLAGS=-buildmode=pie, which links
// a Linux program against glibc's loader: it would not start in a container
// or on a system without glibc.
TEST_F(AfterTheBuildTest, ALauncherThatNeedsTheSystemsLoaderFailsTheRunNamingGoflags) {
  if (!testing::onPath("go")) MISSING_REAL_PART("go");
  const RunResult result = build({"linux/amd64"}, {{"GOFLAGS", goflags_ + " -buildmode=pie"}});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(lastLine(result.err),
            launcher_ +
                " is an ELF program for amd64 that needs the dynamic loader /lib64/ld-linux-x86-64.so.2, not a static "
                "program for linux/amd64: GOFLAGS of the builder's environment reached go build (-buildmode=pie, "
                "say); the launcher would not start where that loader is missing (a container, a system of another "
                "C library)");
  expectNoScratchLeft();
}

// Go's runtime for windows/arm refuses to start below GOARM=7; linux/arm
// stays at 5, whatever the builder set for their own programs.
TEST_F(AfterTheBuildTest, EachArmLauncherGetsTheLevelItsRuntimeNeeds) {
  if (!testing::onPath("go")) MISSING_REAL_PART("go");
  RunResult result = build({"windows/arm"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(setting(output_ + "/hello-windows-arm.exe", "GOARM"), "7");

  result = build({"linux/arm", "windows/arm"}, {{"GOARM", "6"}});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(setting(output_ + "/hello-linux-arm", "GOARM"), "5");
  EXPECT_EQ(setting(output_ + "/hello-windows-arm.exe", "GOARM"), "7");
  expectNoScratchLeft();
}

// go build leaves a launcher it finds up to date as it is and only touches
// it; on a read-only file system the touch fails. That launcher is exactly
// the one this build makes, and the run takes it.
TEST_F(AfterTheBuildTest, ALauncherGoFindsUpToDateButCannotTouchIsTakenAsItIs) {
  if (!testing::onPath("go")) MISSING_REAL_PART("go");
  testing::Mount mount(output_, "size=64m");
  if (!mount.mounted()) MISSING_REAL_PART("cannot mount a tmpfs here: " + mount.why());
  RunResult result = build({"linux/amd64"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto built = identity(launcher_);
  const RunResult remount = testing::runProgram({"mount", "-o", "remount,ro", output_});
  ASSERT_EQ(remount.status, 0) << remount.err;

  result = build({"linux/amd64"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(identity(launcher_), built);
  expectNoScratchLeft();

  // Another launcher (another -e) cannot be written there: go build fails.
  result = build({"linux/amd64"}, {}, {"-e", "TERM"});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(identity(launcher_), built);
  expectNoScratchLeft();
}

// GOFLAGS=-n leaves every launcher as it was and make ends with 0: an older
// launcher, whatever its headers say, is not this build's; one that go build
// finds up to date is.
TEST_F(AfterTheBuildTest, AnOlderLauncherThatTheBuildLeftAloneFailsTheRun) {
  if (!testing::onPath("go")) MISSING_REAL_PART("go");
  RunResult result = build({"linux/amd64"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto built = identity(launcher_);

  result = build({"linux/amd64"}, {{"GOFLAGS", goflags_ + " -n"}}, {"-e", "TERM"});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(lastLine(result.err), "make ended with status 0 without writing every launcher: " + launcher_ +
                                      " (unchanged since this run began)");
  EXPECT_EQ(identity(launcher_), built);

  result = build({"linux/amd64"}, {{"GOFLAGS", goflags_ + " -n"}});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(identity(launcher_), built);
  expectNoScratchLeft();
}

// go build decides that a launcher is up to date by the build ID in it and
// only touches it: a second run into the same --output keeps whatever
// happened to the rest of its bytes, unless the content ID at the end of
// that build ID says otherwise.
TEST_F(AfterTheBuildTest, ALauncherChangedAfterGoBuildWroteItFailsTheNextRun) {
  if (!testing::onPath("go")) MISSING_REAL_PART("go");
  const std::string windows = output_ + "/hello-windows-amd64.exe";
  const std::string docker = root_ / "docker";
  testing::installStandIn("tar_saving_docker.sh", docker);
  const Environment saving = {{"DOCKER", docker}, {"DOCKER_RECORD", root_ / "docker-record"}};
  const auto changed = [](std::string& file, std::size_t at) {
    for (std::size_t i = 0; i < 64; ++i) file[at + i] = static_cast<char>(~file[at + i]);
  };
  const std::string changedAfter =
      " whose bytes hash to the content ID ID, not to ID, which ends its Go build ID: the file changed after go "
      "build wrote it (cut short, or bytes changed in place), and go build keeps a launcher whose build ID is up to "
      "date, whatever its bytes";
  struct Case {
    const char* label;
    bool embed;
    std::string path;
    std::function<void(std::string& file)> damage;
    unsigned mode;
    std::string want;  // the content IDs written ID
  } cases[] = {
      {"64 bytes changed in the middle", false, launcher_, [&](std::string& f) { changed(f, f.size() / 2); }, 0755,
       launcher_ + " is an ELF program for amd64" + changedAfter},
      {"cut short", false, launcher_, [](std::string& f) { f.resize(f.size() / 2); }, 0755,
       launcher_ + " is an ELF program for amd64" + changedAfter},
      {"a windows .exe cut short after its .data section", false, windows,
       [](std::string& f) { f.resize(testing::peSectionEnd(f, ".data")); }, 0755,
       windows + " is a PE program for amd64" + changedAfter},
      {"bytes changed inside the image it carries", true, launcher_,
       [&](std::string& f) { changed(f, f.find("\x1f\x8b\x08") + 512); }, 0755,
       launcher_ + " is an ELF program for amd64" + changedAfter},
      {"its execute bits lost", false, launcher_, [](std::string&) {}, 0644,
       launcher_ + " is a file that its owner may not execute (mode 0644), not a launcher that starts: go build "
                   "keeps the mode of a launcher it finds up to date, so one that lost its execute bits stays so (a "
                   "copy that dropped them, a chmod), or the umask of the build took the owner's"},
  };
  const std::regex contentIds("(content ID |not to )[A-Za-z0-9_-]{20}");
  for (const bool embed : {false, true}) {
    const std::vector<std::string> targets =
        embed ? std::vector<std::string>{"linux/amd64"} : std::vector<std::string>{"linux/amd64", "windows/amd64"};
    const std::vector<std::string> options = embed ? std::vector<std::string>{"--embed"} : std::vector<std::string>{};
    RunResult result = build(targets, saving, options);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string launcher = testing::readFile(launcher_);
    const std::string exe = embed ? "" : testing::readFile(windows);
    for (const Case& c : cases) {
      if (c.embed != embed) continue;
      SCOPED_TRACE(c.label);
      std::string file = c.path == windows ? exe : launcher;
      c.damage(file);
      testing::writeFile(c.path, file, c.mode);
      ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
      result = build(targets, saving, options);
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_EQ(std::regex_replace(lastLine(result.err), contentIds, "$1ID"), c.want);
      // Whole again for the next case: go build finds it up to date.
      testing::writeFile(c.path, c.path == windows ? exe : launcher, 0755);
    }
  }
  expectNoScratchLeft();
}

}  // namespace
}  // namespace tarvane
