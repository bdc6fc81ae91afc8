// What reaches make, the recipe's shell, Go and the launcher's docker run
// from the command line and from the environment, with the real GNU make and
// the real Go toolchain, offline: values the tools would misread are refused
// before anything is created, and the build's surroundings (a relative
// TMPDIR, a Go workspace above it, odd files where a launcher belongs, a
// Docker program whose path holds a blank) change nothing of what it builds.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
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
using testing::listDirectory;
using testing::pathExists;
using testing::readFile;
using testing::RunOptions;
using testing::RunResult;
using testing::writeFile;

class BoundaryTest : public testing::TarvaneTest {
 protected:
  BoundaryTest() : TarvaneTest("boundary-test") {}

  // One build for linux/amd64 under the offline Go environment plus
  // `environment`, with `options` after the name, image and output.
  RunResult build(const std::vector<std::string>& options, const Environment& environment = {},
                  const std::string& image = "alpine:3") const {
    return tarvane(arguments(options, image), runOptions(environment));
  }
  std::vector<std::string> arguments(const std::vector<std::string>& options, const std::string& image) const {
    std::vector<std::string> words = {"--name", "hello", "--image", image, "--output", output_, "-t", "linux/amd64"};
    words.insert(words.end(), options.begin(), options.end());
    return words;
  }
  static RunOptions runOptions(const Environment& environment) {
    RunOptions run;
    run.environment = testing::goOfflineEnvironment();
    run.environment["OS"] = std::nullopt;
    for (const auto& [name, value] : environment) run.environment[name] = value;
    run.timeoutSeconds = 300;
    return run;
  }
  void expectLauncher() const { EXPECT_EQ(testing::programOf(launcher_), "ELF linux/amd64"); }

  std::string output_ = root_ / "dist";
  std::string launcher_ = output_ + "/hello-linux-amd64";
};

TEST_F(BoundaryTest, WhatTheToolsWouldMisreadIsRefusedBeforeAnythingIsCreated) {
  const std::string digest = "registry.example.com/app@sha256:" + std::string(64, 'a');
  struct Case {
    std::vector<std::string> options;
    Environment environment;
    std::string begins;  // the refusal's first words: the option or the variable, and the value
    std::string image = "alpine:3";
  } cases[] = {
      {{"-w", "src"}, {}, "--workdir \"src\" cannot be used"},
      {{"-w", "/a:b"}, {}, "--workdir \"/a:b\" cannot be used"},
      {{"-e", ""}, {}, "--env \"\" cannot be used"},
      {{"-e", "=x"}, {}, "--env \"=x\" cannot be used"},
      {{"-v", ""}, {}, "--volume \"\" cannot be used"},
      {{"-v", ":/x"}, {}, "--volume \":/x\" cannot be used"},
      {{"-v", "/tmp:dst"}, {}, "--volume \"/tmp:dst\" cannot be used"},
      {{"-v", "/tmp:/dst:zz"}, {}, "--volume \"/tmp:/dst:zz\" cannot be used"},
      {{"-v", "~/cache:/cache"}, {}, "--volume \"~/cache:/cache\" cannot be used"},
      {{"--name", " x"}, {}, "--name \" x\" cannot be used"},
      {{"--name", "", "--module", "example.com/m"}, {}, "--name \"\" cannot be used"},
      {{"--module", "~/x"}, {}, "--module \"~/x\" cannot be used"},
      {{"--module", "~root/tool"}, {}, "--module \"~root/tool\" cannot be used"},
      {{"--module", "std"}, {}, "--module \"std\" cannot be used"},
      {{"--name", "-h"}, {}, "the default module path \""},
      {{}, {}, "--image \"" + std::string(238, 'a') + "\" cannot be used", std::string(238, 'a')},
      {{"--embed"}, {}, "--image \"" + digest + "\" cannot be used", digest},
      {{"--embed"}, {{"DOCKER", "docker\"x"}}, "DOCKER \"docker\\\"x\" cannot be used"},
      {{"--embed"}, {{"TMPDIR", "/tmp/a\\b"}}, "TMPDIR \"/tmp/a\\\\b\" cannot be used"},
      // go build fails on it only where its cache is cold ("importcfg ...
      // unknown directive").
      {{}, {{"TMPDIR", "/tmp/a\nb"}}, "TMPDIR \"/tmp/a\\nb\" cannot be used"},
      // Named before the builder's Go is asked, which it makes fail.
      {{}, {{"GOEXPERIMENT", "bogus"}}, "GOEXPERIMENT \"bogus\" cannot be used: from the environment: "},
      {{"-t", "js/wasm"}, {}, "--target \"js/wasm\" cannot be used"},
      {{"-t", "plan9/amd64"}, {}, "--target \"plan9/amd64\" cannot be used"},
      {{"-t", "ios/arm64"}, {}, "--target \"ios/arm64\" cannot be used"},
      {{"-t", "android/386"}, {}, "--target \"android/386\" cannot be used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.begins);
    // A --name given here comes last and takes the place of the fixture's.
    RunResult result = build(c.options, c.environment, c.image);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(lastLine(result.err).substr(0, c.begins.size()), c.begins) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(pathExists(output_)) << "the output directory was created";
    expectNoScratchLeft();
    // A case let through must not fail the cases after it.
    std::filesystem::remove_all(output_);
  }
}

// GOFLAGS and GOEXPERIMENT that would change a launcher, or the run's
// reading of go build, from the environment and from the file of `go env
// -w`, on the machine's Go 1.19 and on the newest Go: refused before
// anything is created, naming the flag and where it came from. The newest
// Go also refuses the targets it no longer builds, naming its version.
TEST_F(BoundaryTest, GoflagsThatWouldChangeALauncherAreRefusedOnEveryGo) {
  if (!testing::onPath("go")) MISSING_REAL_PART("go");
  const Environment newest = testing::newestGoEnvironment();
  if (newest.empty()) MISSING_REAL_PART("the newest Go (bash scripts/debian-go.sh build/newest-go)");
  const std::string goflags = testing::goOfflineEnvironment()["GOFLAGS"].value_or("");
  const std::string file = root_ / "go-env";
  const std::string fromFile = "Go's environment file \"" + file + "\" (go env -w)";
  struct Refused {
    std::vector<std::string> options;
    Environment environment;
    std::string begins;
  };
  std::vector<Refused> cases;
  for (const char* flag : {"-ldflags=-H=windowsgui", "-ldflags=-T=0x1000", "-ldflags=-X=runtime.buildVersion=go1.99",
                           "-cover", "-json", "-buildmode=pie", "-n"}) {
    const std::string value = goflags + " " + flag;
    const std::string refused = "GOFLAGS \"" + value + "\" cannot be used: " + flag + ", from ";
    cases.push_back({{}, {{"GOFLAGS", value}, {"GOENV", "off"}}, refused + "the environment: "});
    cases.push_back(
        {{}, {{"GOFLAGS", ""}, {"GOENV", file}, {"TARVANE_WRITTEN", "GOFLAGS=" + value}}, refused + fromFile + ": "});
  }
  const std::string experiment = "GOEXPERIMENT \"fieldtrack\" cannot be used: from ";
  cases.push_back({{}, {{"GOEXPERIMENT", "fieldtrack"}, {"GOENV", "off"}}, experiment + "the environment: "});
  cases.push_back({{}, {{"GOENV", file}, {"TARVANE_WRITTEN", "GOEXPERIMENT=fieldtrack"}}, experiment + fromFile});
  for (bool newestGo : {false, true}) {
    for (const Refused& c : cases) {
      SCOPED_TRACE(c.begins + (newestGo ? " (the newest Go)" : " (Go 1.19)"));
      Environment environment = newestGo ? newest : Environment();
      for (const auto& [name, value] : c.environment) environment[name] = value;
      if (const auto written = environment.find("TARVANE_WRITTEN"); written != environment.end()) {
        writeFile(file, written->second.value_or("") + "\n");
      }
      const RunResult result = build(c.options, environment);
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_EQ(lastLine(result.err).substr(0, c.begins.size()), c.begins) << result.err;
      EXPECT_EQ(result.out, "");
      EXPECT_FALSE(pathExists(output_)) << "the output directory was created";
      expectNoScratchLeft();
      std::filesystem::remove_all(output_);
    }
  }
  for (const char* target : {"windows/arm", "openbsd/mips64"}) {
    const RunResult result = build({"-t", target}, newest);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(lastLine(result.err)
                    .starts_with("--target \"" + std::string(target) + "\" cannot be used: the builder's Go, go1."))
        << result.err;
    EXPECT_NE(lastLine(result.err).find(", no longer builds it: Go 1.2"), std::string::npos) << result.err;
    EXPECT_FALSE(pathExists(output_)) << "the output directory was created";
  }
}

// A working directory removed under the shell that starts tarvane (by
// another shell's "rm -rf build && mkdir build") is needed only to take a
// relative path from: with --output, TMPDIR and DOCKER absolute the build
// runs, its save step included; a relative one is refused, naming it,
// before anything is created.
TEST_F(BoundaryTest, ARemovedWorkingDirectoryIsNeededOnlyForRelativePaths) {
  testing::installStandIn("tar_saving_docker.sh", root_ / "docker");
  const std::string missing = "cannot find the current working directory for ";
  const std::string cause = "absolute path): getwd: No such file or directory\n";
  struct Case {
    std::vector<std::string> options;
    Environment environment;
    std::string refusal;  // empty: the launcher is built
  } cases[] = {
      {{"--embed"}, {{"DOCKER", root_ / "docker"}}, ""},
      {{"--output", "dist"}, {}, missing + "the output directory (give --output as an " + cause},
      {{}, {{"TMPDIR", "tmp"}}, missing + "TMPDIR \"tmp\" (give it as an " + cause},
      {{"--embed"}, {{"DOCKER", "./docker"}}, missing + "DOCKER \"./docker\" (give it as an " + cause},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    std::vector<std::string> argv = {"sh", "-c", "rmdir -- \"$(pwd -P)\" && exec \"$@\"", "sh",
                                     testing::tarvaneBinary()};
    for (const std::string& word : arguments(c.options, "localhost/app:1")) argv.push_back(word);
    RunOptions run = runOptions(c.environment);
    run.environment.emplace("TMPDIR", tmp_);
    run.environment.emplace("DOCKER_RECORD", root_ / "save-record");
    run.directory = root_ / "removed";
    ASSERT_EQ(mkdir(run.directory.c_str(), 0755), 0);
    RunResult result = testing::runProgram(argv, run);
    if (c.refusal.empty()) {
      EXPECT_EQ(result.status, 0) << result.out << result.err;
      expectLauncher();
    } else {
      EXPECT_EQ(result.status, 1) << result.out << result.err;
      EXPECT_EQ(result.err, c.refusal);
      EXPECT_FALSE(pathExists(output_)) << "the output directory was created";
    }
    expectNoScratchLeft();
    std::filesystem::remove_all(output_);
  }
}

TEST_F(BoundaryTest, ARelativeTemporaryDirectoryServesTheWholeBuild) {
  // Taken from where tarvane starts, although make runs inside the scratch
  // directory and Go's work directories go there too.
  ASSERT_EQ(mkdir((root_ / "rel").c_str(), 0755), 0);
  RunResult result = build({}, {{"TMPDIR", "rel"}, {"GOTMPDIR", std::nullopt}});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  expectLauncher();
  EXPECT_EQ(listDirectory(root_ / "rel"), std::vector<std::string>{});
}

TEST_F(BoundaryTest, AGoWorkspaceAboveTheTemporaryDirectoryIsNotTheBuildsOwn) {
  const std::string workspace = root_ / "workspace";
  ASSERT_EQ(mkdir(workspace.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((workspace + "/tmp").c_str(), 0755), 0);
  writeFile(workspace + "/go.work", "go 1.19\n");
  RunResult result = build({}, {{"TMPDIR", workspace + "/tmp"}, {"GOWORK", std::nullopt}});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  expectLauncher();
  EXPECT_EQ(listDirectory(workspace + "/tmp"), std::vector<std::string>{});
}

TEST_F(BoundaryTest, AnythingButARegularFileWhereALauncherBelongsIsRefusedAndLeftAlone) {
  // The output directory on a file system of its own, as with a build into
  // a tmpfs: there Go copies the program into place rather than renaming it,
  // and a copy follows a link and waits for a reader of a named pipe.
  testing::Mount mount(output_, "size=64m");
  if (!mount.mounted()) MISSING_REAL_PART("cannot mount a tmpfs here: " + mount.why());
  const std::string target = root_ / "elsewhere";
  writeFile(target, "");
  struct Case {
    const char* label;
    std::string kind;
  } cases[] = {{"fifo", "a named pipe"}, {"link", "a symbolic link"}, {"directory", "a directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string label = c.label;
    int made = 0;
    if (label == "fifo") made = mkfifo(launcher_.c_str(), 0755);
    if (label == "link") made = symlink(target.c_str(), launcher_.c_str());
    if (label == "directory") made = mkdir(launcher_.c_str(), 0755);
    ASSERT_EQ(made, 0);
    RunResult result = build({});
    EXPECT_FALSE(result.timedOut) << "the build hung";
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(lastLine(result.err),
              launcher_ + " is " + c.kind + ", not a launcher: remove it, or give another --output");
    EXPECT_EQ(result.out, "") << "make ran";
    EXPECT_EQ(readFile(target), "") << "written through the link";
    if (label == "directory") {
      EXPECT_EQ(listDirectory(launcher_), std::vector<std::string>{});
    }
    expectNoScratchLeft();
    ASSERT_EQ(label == "directory" ? rmdir(launcher_.c_str()) : unlink(launcher_.c_str()), 0);
  }
}

TEST_F(BoundaryTest, DockerIsOneProgramPathAndSavesWhatTheLauncherLooksFor) {
  // A Docker program in a directory whose name holds a blank, and one whose
  // name holds a shell separator: each is one program path, as the launcher
  // takes it. The first records what it is asked to save and gives the small
  // archive of that image, which the check after the build holds to the
  // image it expects the recipe to save.
  const std::string tools = root_ / "my tools";
  ASSERT_EQ(mkdir(tools.c_str(), 0755), 0);
  testing::installStandIn("tar_saving_docker.sh", tools + "/docker");
  const std::string record = root_ / "save-record";
  const std::string id = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  // What the launcher's "docker image inspect" looks for: a bare repository
  // under the tag Docker completes it with, an ID and anything else as
  // given; the recipe gets it from tarvane (SavedImage).
  const std::pair<std::string, std::string> saved[] = {
      {"localhost/app", "localhost/app:latest"},
      {"localhost:5000/team/app", "localhost:5000/team/app:latest"},
      {"localhost:5000/team/app:1", "localhost:5000/team/app:1"},
      {id, id},  // an image ID
      {"sha256:0123abcd", "sha256:0123abcd"},
      // A name first, as Docker's run reads it: not every tag of cafe.
      {"cafe", "cafe:latest"},
  };
  for (const auto& [image, save] : saved) {
    ASSERT_TRUE(!pathExists(record) || unlink(record.c_str()) == 0);
    RunResult result = build({"--embed"}, {{"DOCKER", tools + "/docker"}, {"DOCKER_RECORD", record}}, image);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    expectLauncher();
    EXPECT_EQ(readFile(record), "save " + save + "\n");
  }

  const std::string touched = root_ / "touched";
  RunResult separated = build({"--embed"}, {{"DOCKER", "true;touch " + touched}});
  EXPECT_EQ(separated.status, 2) << separated.out << separated.err;
  EXPECT_FALSE(pathExists(touched)) << "the recipe's shell ran the second command";
  expectNoScratchLeft();
}

TEST_F(BoundaryTest, ARelativeDockerIsTakenFromTheWorkingDirectoryAndMakeflagsChangeNothingOfTheSave) {
  // make runs in the scratch directory, tarvane here. Each MAKEFLAGS reached
  // make in an earlier round: IMAGE_ID=1 saved every tag of the repository,
  // EVIL.mk another image, and "X=1 i" became -i once the assignment before
  // it was removed, so that a failed save was ignored and the launcher
  // carried no image.
  ASSERT_EQ(mkdir((root_ / "rel").c_str(), 0755), 0);
  testing::installStandIn("tar_saving_docker.sh", root_ / "rel/docker");
  writeFile(root_ / "EVIL.mk", "override SAVED_IMAGE = localhost/evil:1\noverride IMAGE = localhost/evil:1\n");
  const std::string record = root_ / "save-record";
  struct Case {
    std::string makeflags;
    std::string saveStatus;
    int status;
  } cases[] = {
      {" -- IMAGE_ID=1", "0", 0},
      {"-s $(eval include " + root_ / "EVIL.mk" + ")", "0", 0},
      {"X=1 i", "1", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.makeflags);
    std::filesystem::remove(record);
    RunResult result = build({"--embed"},
                             {{"DOCKER", "./rel/docker"},
                              {"DOCKER_RECORD", record},
                              {"SAVE_STATUS", c.saveStatus},
                              {"MAKEFLAGS", c.makeflags}},
                             "localhost/app");
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    if (c.status == 0) expectLauncher();
    EXPECT_EQ(readFile(record), "save localhost/app:latest\n");
    expectNoScratchLeft();
  }
}

TEST_F(BoundaryTest, WhatMakeWouldTakeFromTheEnvironmentChangesNothing) {
  // Each of these, imported by make as a variable, ran a command, built
  // something else or nothing, or failed the build.
  const std::string side = root_ / "side";
  writeFile(root_ / "extra.mk", "$(shell echo MAKEFILES >> " + side + ")\n");
  ASSERT_EQ(mkdir((root_ / "vpath").c_str(), 0755), 0);
  writeFile(root_ / "vpath/go.sum", "");
  const Environment hostile = {
      {".SHELLFLAGS", "-c : ; echo SHELLFLAGS >> " + side + "; eval"},
      {"OS", "$(shell echo OS >> " + side + ")"},
      {"MAKEFILES", root_ / "extra.mk"},
      {"VPATH", root_ / "vpath"},
      {"GPATH", root_ / "vpath"},
      {".DEFAULT_GOAL", "go.mod"},
      {".RECIPEPREFIX", ">"},
      {".EXTRA_PREREQS", root_ / "absent"},
      {"SAVED_IMAGE", "$(shell echo SAVED_IMAGE >> " + side + ")"},
      {"BUILD_CMD", "echo BUILD_CMD >> " + side + "; true"},
      {"MAKEOVERRIDES", "$(shell echo MAKEOVERRIDES >> " + side + ")"},
      {"MAKEFLAGS", "-- NAME=other OUTPUT=" + root_ / "elsewhere"},
  };
  RunResult result = build({}, hostile);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  expectLauncher();
  EXPECT_FALSE(pathExists(side)) << readFile(side);
  EXPECT_FALSE(pathExists(root_ / "elsewhere"));
  EXPECT_EQ(listDirectory(output_), std::vector<std::string>{"hello-linux-amd64"});
  expectNoScratchLeft();
}

TEST_F(BoundaryTest, LaunchersAreBuiltForEveryMachineOfTheirTargetWhateverGoSettingsTheBuilderHas) {
  // Set for the builder's own programs: a newer x86-64 level, cgo, and a Go
  // workspace, which no scratch module can be part of.
  writeFile(root_ / "go.work", "go 1.19\n");
  RunResult result = build({}, {{"GOAMD64", "v3"}, {"CGO_ENABLED", "1"}, {"GOWORK", root_ / "go.work"}});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  RunResult info = testing::runProgram({"go", "version", "-m", launcher_});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\tbuild\tCGO_ENABLED=0\n"), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find("GOAMD64=v3"), std::string::npos) << info.out;
  EXPECT_TRUE(info.out.find("GOAMD64") == std::string::npos ||
              info.out.find("\tbuild\tGOAMD64=v1\n") != std::string::npos)
      << info.out;
  expectNoScratchLeft();
}

TEST_F(BoundaryTest, AReleaseMakefileRunWithTheRecipesNamesBuildsTheLaunchers) {
  // The outer make passes its command-line variables on in MAKEFLAGS and in
  // the environment; they are its own, not the recipe's. Its -j and
  // jobserver (for a line marked "+") still reach the build. The umask decides the modes of what
  // is made, as for any program built.
  writeFile(root_ / "Makefile",
            "all:\n"
            "\t+umask 027; \"$(TARVANE)\" --name $(NAME) --image $(IMAGE) -t linux/amd64 --output out\n");
  RunOptions run;
  run.directory = root_.path();
  run.environment = testing::goOfflineEnvironment();
  run.environment["OS"] = std::nullopt;
  run.environment["TMPDIR"] = tmp_;
  run.environment["MAKEFLAGS"] = std::nullopt;
  run.timeoutSeconds = 300;
  RunResult result = testing::runProgram(
      {"make", "-j2", "TARVANE=" + testing::tarvaneBinary(), "NAME=hello", "IMAGE=alpine:3", "DOCKER=docker",
       "SHELL=/bin/sh", "OS=Linux", "TARGETS=plan9/amd64", "MODULE=example.com/other", "OUTPUT=" + root_ / "elsewhere",
       "arch=386", "os=windows", "SAVED_IMAGE=x", "all"},
      run);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // "+" hands the calling make's jobserver to the recipe line, and on.
  EXPECT_EQ(result.err.find("jobserver unavailable"), std::string::npos) << result.err;
  EXPECT_EQ(listDirectory(root_ / "out"), std::vector<std::string>{"hello-linux-amd64"});
  EXPECT_EQ(testing::programOf(root_ / "out/hello-linux-amd64"), "ELF linux/amd64");
  EXPECT_FALSE(pathExists(root_ / "elsewhere"));
  struct stat launcher, directory;
  ASSERT_EQ(stat((root_ / "out/hello-linux-amd64").c_str(), &launcher), 0);
  ASSERT_EQ(stat((root_ / "out").c_str(), &directory), 0);
  EXPECT_EQ(launcher.st_mode & 07777, 0750u);
  EXPECT_EQ(directory.st_mode & 07777, 0750u);
  expectNoScratchLeft();
}

TEST_F(BoundaryTest, AMakeFoundThroughARelativeSearchPathEntryIsRefused) {
  // The recipe's shell, in the scratch directory, would find another go
  // through the same entry, or none.
  ASSERT_EQ(mkdir((root_ / "mybin").c_str(), 0755), 0);
  const std::string ran = root_ / "ran";
  writeFile(root_ / "mybin/make", "#!/bin/sh\ntouch " + ran + "\n", 0755);
  RunResult result = build({}, {{"PATH", "mybin:/usr/bin:/bin"}});
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_EQ(lastLine(result.err),
            "exec: \"make\": cannot run executable found relative to current directory (through the relative entry "
            "\"mybin\" of PATH)");
  EXPECT_FALSE(pathExists(ran));
  expectNoScratchLeft();
}

}  // namespace
}  // namespace tarvane
