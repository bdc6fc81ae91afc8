// The check after the build on what the real make and the real Go toolchain
// build, offline: what may pass of GOFLAGS builds launchers that pass it on
// Go 1.19 and on the newest Go; each arm launcher gets the level its Go
// runtime needs; a launcher go build finds up to date but cannot touch is
// taken as it is, and an older one that a build leaves alone is not. With the
// machine's Go and the newest Go that Debian carries: every target the README
// names passes the check, and each darwin and windows launcher declares the
// oldest system of the table of minimum systems. A launcher that changed
// after go build wrote it, which go build keeps as up to date, fails the
// next run.

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/generator/after_build/launcher_check.h"
#include "cmd/generator/formats/executable.h"
#include "cmd/generator/targets/minimum_systems.h"
#include "gtest/gtest.h"
#include "platform/process/process.h"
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

// What may pass of GOFLAGS reaches go build, from the environment and from
// the file of `go env -w`, on the machine's Go 1.19 and on the newest Go:
// each Go reads the value its own way (quotes from Go 1.21 on), and the
// launchers it builds pass every check after the build, one target of each
// format among them. -work shows that the flags reached Go.
TEST_F(AfterTheBuildTest, WhatMayPassOfGoflagsBuildsLaunchersThatPassTheCheckOnEveryGo) {
  if (!testing::onPath("go")) MISSING_REAL_PART("go");
  const Environment newest = testing::newestGoEnvironment();
  if (newest.empty()) MISSING_REAL_PART("the newest Go (bash scripts/debian-go.sh build/newest-go)");
  const std::string file = root_ / "go-env";
  // One target of each format; darwin/arm64's code signature under -s. The
  // newest Go builds two: on a cold cache each target's standard library
  // costs it about 25 s on 2 cores.
  const std::vector<std::string> formats = {"linux/amd64", "darwin/arm64", "windows/amd64"};
  struct Case {
    const char* label;
    bool newest;
    std::string goflags;  // of the environment
    std::string written;  // into Go's environment file; empty: none
    std::vector<std::string> targets;
  } cases[] = {
      {"Go 1.19, the environment", false, goflags_ + " -p=2 -v -work -buildvcs=true -trimpath -ldflags=-s -count=1", "",
       formats},
      {"Go 1.19, go env -w", false, "", "GOFLAGS=" + goflags_ + " -work -ldflags=-w", {"linux/amd64"}},
      {"the newest Go, the environment",
       true,
       goflags_ + " -p=2 -work '-ldflags=-s -w' \"-count=1\"",
       "",
       {"linux/amd64", "darwin/arm64"}},
      {"the newest Go, go env -w", true, "", "GOFLAGS=" + goflags_ + " -work -ldflags=-s", {"linux/amd64"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.written.empty()) testing::writeFile(file, c.written + "\n");
    Environment environment = c.newest ? newest : Environment();
    environment["GOFLAGS"] = c.goflags;
    environment["GOENV"] = c.written.empty() ? "off" : file;
    const RunResult result = build(c.targets, environment);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("WORK="), std::string::npos) << result.err;
    EXPECT_EQ(setting(launcher_, "-ldflags"), "(none)");
    expectNoScratchLeft();
  }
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

// The tests that build with each Go toolchain of the tests.
class AfterTheBuildGoTest : public AfterTheBuildTest, public ::testing::WithParamInterface<testing::GoToolchain> {
 protected:
  void SetUp() override {
    if (!testing::onPath("go")) MISSING_REAL_PART("go");
    const auto go = testing::goToolchainEnvironment(GetParam());
    if (!go) MISSING_REAL_PART(testing::missingGoToolchain());
    go_ = *go;
  }
  // The build of `targets` with the toolchain, `environment` added.
  RunResult buildWithGo(const std::vector<std::string>& targets, Environment environment = {},
                        const std::vector<std::string>& options = {}) const {
    for (const auto& [name, value] : go_) environment.emplace(name, value);
    return build(targets, environment, options);
  }

  Environment go_;
};
INSTANTIATE_TEST_SUITE_P(MachineGo, AfterTheBuildGoTest, ::testing::Values(testing::GoToolchain::machine));
INSTANTIATE_TEST_SUITE_P(NewestGo, AfterTheBuildGoTest, ::testing::Values(testing::GoToolchain::newest));

// go build leaves a launcher it finds up to date as it is and only touches
// it; on a read-only file system the touch fails. That launcher is exactly
// the one this build makes, and the run takes it.
TEST_P(AfterTheBuildGoTest, ALauncherGoFindsUpToDateButCannotTouchIsTakenAsItIs) {
  testing::Mount mount(output_, "size=64m");
  if (!mount.mounted()) MISSING_REAL_PART("cannot mount a tmpfs here: " + mount.why());
  RunResult result = buildWithGo({"linux/amd64"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto built = identity(launcher_);
  const RunResult remount = testing::runProgram({"mount", "-o", "remount,ro", output_});
  ASSERT_EQ(remount.status, 0) << remount.err;

  result = buildWithGo({"linux/amd64"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(identity(launcher_), built);
  expectNoScratchLeft();

  // Another launcher (another -e) cannot be written there: go build fails.
  result = buildWithGo({"linux/amd64"}, {}, {"-e", "TERM"});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(identity(launcher_), built);
  expectNoScratchLeft();
}

// A go build that only prints its plan (a go in front of the real one that
// adds -n, as a GOFLAGS=-n did before it was refused) leaves every launcher
// as it was and make ends with 0: an older launcher, whatever its headers
// say, is not this build's; one that go build finds up to date is.
TEST_F(AfterTheBuildTest, AnOlderLauncherThatTheBuildLeftAloneFailsTheRun) {
  if (!testing::onPath("go")) MISSING_REAL_PART("go");
  RunResult result = build({"linux/amd64"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto built = identity(launcher_);
  const std::string bin = root_ / "bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  testing::installStandIn("planning_go.sh", bin + "/go", {{"REAL_GO", process::lookPath("go").value_or("go")}});
  const Environment planning = {{"PATH", bin + ":" + process::lookupEnvironment("PATH").value_or("/usr/bin:/bin")}};

  result = build({"linux/amd64"}, planning, {"-e", "TERM"});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(lastLine(result.err), "make ended with status 0 without writing every launcher: " + launcher_ +
                                      " (unchanged since this run began)");
  EXPECT_EQ(identity(launcher_), built);

  result = build({"linux/amd64"}, planning);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(identity(launcher_), built);
  expectNoScratchLeft();
}

// The targets the README names: the four default ones, the Linux CPUs the
// tests run under qemu, and the arm targets whose Go runtime needs a level
// of its own (GOARM=7).
const std::vector<std::string> kListedTargets = {
    "darwin/amd64",  "darwin/arm64", "linux/amd64", "windows/amd64", "linux/arm64", "linux/arm",  "linux/riscv64",
    "linux/ppc64le", "linux/s390x",  "linux/386",   "windows/arm",   "freebsd/arm", "netbsd/arm", "openbsd/arm",
};

// Every listed target the toolchain has (Go 1.26 and later build no
// windows/arm) passes the check after the build, in one run, and each
// darwin and windows launcher declares the oldest system that the table of
// minimum systems gives for the Go that built it; the others declare none.
TEST_P(AfterTheBuildGoTest, EveryListedTargetPassesTheCheckAndDeclaresTheTablesSystems) {
  testing::RunOptions options;
  options.environment = testing::goOfflineEnvironment();
  for (const auto& [name, value] : go_) options.environment[name] = value;
  const RunResult known = testing::runProgram({"go", "tool", "dist", "list"}, options);
  ASSERT_EQ(known.status, 0) << known.err;
  const RunResult goVersion = testing::runProgram({"go", "env", "GOVERSION"}, options);
  ASSERT_EQ(goVersion.status, 0) << goVersion.err;
  const std::vector<std::string> all = testing::lines(known.out);
  std::vector<std::string> targets;
  for (const std::string& target : kListedTargets) {
    if (std::find(all.begin(), all.end(), target) != all.end()) targets.push_back(target);
  }
  ASSERT_GE(targets.size(), kListedTargets.size() - 1);

  const RunResult result = buildWithGo(targets);

  ASSERT_EQ(result.status, 0) << result.err;
  for (const std::string& target : targets) {
    const std::string bytes = testing::readFile(output_ + "/" + launcherFileName("hello", target));
    const Executable launcher = readExecutable(StringBytes(bytes));
    ASSERT_TRUE(launcher.go.has_value()) << target;
    const std::string& version = launcher.go->goVersion;  // go1.N.P
    EXPECT_EQ(version + "\n", goVersion.out) << target << ": not built by the toolchain";
    const std::optional<MinimumSystems> row = minimumSystems(std::atoi(version.c_str() + 4));
    ASSERT_TRUE(row.has_value()) << version << " has no row in kMinimumSystems (targets/minimum_systems.h)";
    const std::string_view want = target == "darwin/amd64"         ? row->darwinAmd64
                                  : target == "darwin/arm64"       ? row->darwinArm64
                                  : target.starts_with("windows/") ? row->windows
                                                                   : "";
    EXPECT_EQ(launcher.systemVersion, want) << target << ", built by " << version;
  }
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
