// What reaches make, the recipe's shell, Go and the launcher's docker run
// from the command line and from the environment, with the real GNU make and
// the real Go toolchain, offline: values the tools would misread are refused
// before anything is created, and the build's surroundings (a relative
// TMPDIR, a Go workspace above it, odd files where a launcher belongs, a
// Docker program whose path holds a blank) change nothing of what it builds.

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testsupport/go_env.h"
#include "testsupport/skip.h"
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
    std::vector<std::string> arguments = {"--name",   "hello", "--image", image,
                                          "--output", output_, "-t",      "linux/amd64"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    RunOptions run;
    run.environment = testing::goOfflineEnvironment();
    run.environment["OS"] = std::nullopt;
    for (const auto& [name, value] : environment) run.environment[name] = value;
    run.timeoutSeconds = 300;
    return tarvane(arguments, run);
  }
  void expectLauncher() const {
    EXPECT_EQ(readFile(launcher_).substr(0, 4),
              "\x7f"
              "ELF");
  }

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
      {{"--name", " x"}, {}, "--name \" x\" cannot be used"},
      {{"--name", "", "--module", "example.com/m"}, {}, "--name \"\" cannot be used"},
      {{"--module", "~/x"}, {}, "--module \"~/x\" cannot be used"},
      {{"--module", "~root/tool"}, {}, "--module \"~root/tool\" cannot be used"},
      {{}, {}, "--image \"" + std::string(238, 'a') + "\" cannot be used", std::string(238, 'a')},
      {{"--embed"}, {}, "--image \"" + digest + "\" cannot be used", digest},
      {{}, {{"MAKEFLAGS", "i"}}, "MAKEFLAGS \"i\" cannot be used: -i"},
      {{}, {{"MAKEFLAGS", "e"}, {"IMAGE", "other"}}, "MAKEFLAGS \"e\" cannot be used: -e"},
      {{}, {{"MAKEFLAGS", "t"}}, "MAKEFLAGS \"t\" cannot be used: -t"},
      {{}, {{"MAKEFLAGS", "-j2 -- IMAGE=other"}}, "MAKEFLAGS \"-j2 -- IMAGE=other\" cannot be used"},
      {{}, {{"GNUMAKEFLAGS", "--ignore-errors"}}, "GNUMAKEFLAGS \"--ignore-errors\" cannot be used: -i"},
      {{}, {{"MAKEFILES", "/dev/null"}}, "MAKEFILES \"/dev/null\" cannot be used"},
      {{"--embed"}, {{"DOCKER", "docker\"x"}}, "DOCKER \"docker\\\"x\" cannot be used"},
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
  // takes it. The first records what it is asked to save and gives a small
  // archive.
  const std::string tools = root_ / "my tools";
  ASSERT_EQ(mkdir(tools.c_str(), 0755), 0);
  writeFile(tools + "/docker",
            "#!/bin/sh\n"
            "echo \"$*\" > \"$SAVE_RECORD\"\n"
            "printf 'archive'\n",
            0755);
  const std::string record = root_ / "save-record";
  const std::string id = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  // What the launcher's "docker image inspect" looks for: a bare repository
  // under the tag Docker completes it with, anything else as given.
  const std::pair<std::string, std::string> saved[] = {
      {"localhost/app", "localhost/app:latest"},
      {"localhost:5000/team/app", "localhost:5000/team/app:latest"},
      {"localhost:5000/team/app:1", "localhost:5000/team/app:1"},
      {id, id},  // an image ID
  };
  for (const auto& [image, save] : saved) {
    RunResult result = build({"--embed"}, {{"DOCKER", tools + "/docker"}, {"SAVE_RECORD", record}}, image);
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

}  // namespace
}  // namespace tarvane
