// The built program's command line: what it writes on which stream, its
// exit status, and that a refused command line starts nothing.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/text/go_quote.h"
#include "testsupport/skip.h"
#include "testsupport/standins.h"
#include "testsupport/tarvane_fixture.h"
#include "testsupport/testsupport.h"

namespace tarvane {
namespace {

using testing::listDirectory;
using testing::pathExists;
using testing::readFile;
using testing::RunResult;
using testing::sourceDirectory;

// The stored screens, for a program started by a path that ends in "tarvane".
const std::string helpScreen = readFile(sourceDirectory() + "/tests/testdata/help-screen.txt");
const std::string helpCommandScreen = readFile(sourceDirectory() + "/tests/testdata/help-command-screen.txt");

// One run in a fresh, empty working directory, with a search path that holds
// nothing but a stand-in `make` that leaves a record, writes the launchers
// and ends with `makeStatus`, and a private directory for temporary files
// (the shared fixture's).
struct Sandbox : testing::Sandbox {
  std::string work = root_ / "work";
  std::string bin = root_ / "bin";
  std::string marker = root_ / "make-ran";
  int makeStatus;

  explicit Sandbox(int status = 0) : testing::Sandbox("tarvane-cli"), makeStatus(status) {
    for (const std::string& directory : {work, bin}) {
      std::filesystem::create_directory(directory);
    }
    testing::writeRecordingStandIn(bin + "/make");
  }

  // Runs tarvane; with `openFiles`, at that limit of open files (ulimit -n).
  RunResult run(const std::vector<std::string>& args, int openFiles = 0) const {
    testing::RunOptions options;
    options.directory = work;
    options.environment = {
        {"PATH", bin}, {"OS", std::nullopt}, {"RECORD", marker}, {"STATUS", std::to_string(makeStatus)}};
    options.timeoutSeconds = 60;
    if (openFiles == 0) return tarvane(args, options);
    std::vector<std::string> limited = {"-c", "ulimit -n " + std::to_string(openFiles) + " && exec \"$0\" \"$@\"",
                                        testing::tarvaneBinary()};
    limited.insert(limited.end(), args.begin(), args.end());
    options.environment["TMPDIR"] = tmp_;
    limited.insert(limited.begin(), "/bin/sh");
    return testing::runProgram(limited, options);
  }

  bool childStarted() const { return pathExists(marker); }
  std::vector<std::string> created() const {
    std::vector<std::string> names;
    for (const std::string& name : listDirectory(work)) {
      names.push_back("work/" + name);
    }
    for (const std::string& name : listDirectory(tmp_)) {
      names.push_back("tmp/" + name);
    }
    return names;
  }
};

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += " [" + word + "]";
  return line;
}

TEST(CommandLine, RefusalsAndScreens) {
  const std::string required2 = "Required flags \"name, image\" not set\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  const auto usage = [&](const std::string& message) {
    return Case{{}, "Incorrect Usage. " + message + "\n\n" + helpScreen, message + "\n", 1};
  };
  const auto with = [](Case c, std::vector<std::string> args) {
    c.args = std::move(args);
    return c;
  };
  const std::vector<Case> cases = {
      {{}, helpScreen, required2, 1},
      {{"--name", "hello"}, helpScreen, "Required flag \"image\" not set\n", 1},
      {{"--image", "alpine"}, helpScreen, "Required flag \"name\" not set\n", 1},
      {{"--help"}, helpScreen, "", 0},
      {{"-h"}, helpScreen, "", 0},
      {{"--help=true", "--name", "a"}, helpScreen, "", 0},
      {{"-h", "--help"},
       "Cannot use two forms of the same flag: h help\n" + helpScreen,
       "Cannot use two forms of the same flag: h help\n",
       1},
      {{"--name", "a", "--image", "b", "--env", "A", "-e", "B"},
       "Cannot use two forms of the same flag: e env\n" + helpScreen,
       "Cannot use two forms of the same flag: e env\n",
       1},
      {{"--embed", "false", "--name", "a", "--image", "b"}, helpScreen, required2, 1},
      {{"--name", "--image", "b"}, helpScreen, "Required flag \"image\" not set\n", 1},
      with(usage("invalid boolean value \"yes\" for -embed: parse error"),
           {"--name", "a", "--image", "b", "--embed=yes"}),
      with(usage("flag provided but not defined: -bogus"), {"--bogus"}),
      with(usage("flag provided but not defined: -bogus"), {"--name", "a", "--image", "b", "--bogus=1"}),
      with(usage("flag provided but not defined: -version"), {"--version"}),
      with(usage("flag provided but not defined: -we"), {"-we", "x"}),
      with(usage("flag provided but not defined: -Name"), {"--Name", "a", "--image", "b"}),
      with(usage("bad flag syntax: ---name"), {"---name", "x"}),
      with(usage("bad flag syntax: --=x"), {"--=x"}),
      with(usage("flag needs an argument: -name"), {"--image", "b", "--name"}),
      // The help command, once the required options are there.
      {{"help"}, helpScreen, required2, 1},
      {{"--name", "a", "--image", "b", "help"}, helpScreen, "", 0},
      {{"--name", "a", "--image", "b", "h"}, helpScreen, "", 0},
      {{"--name", "a", "--image", "b", "help", "h"}, helpCommandScreen, "", 0},
      {{"--name", "a", "--image", "b", "help", "help"}, helpCommandScreen, "", 0},
      {{"--name", "a", "--image", "b", "help", "-h"}, helpCommandScreen, "", 0},
      {{"--name", "a", "--image", "b", "help", "foo"}, "", "No help topic for 'foo'\n", 3},
      {{"--name", "a", "--image", "b", "help", "--bogus"},
       "Incorrect Usage: flag provided but not defined: -bogus\n\n" + helpCommandScreen,
       "flag provided but not defined: -bogus\n",
       1},
      {{"--name", "a", "--image", "b", "help", "-h", "--help"},
       "Incorrect Usage: Cannot use two forms of the same flag: h help\n\n" + helpCommandScreen,
       "Cannot use two forms of the same flag: h help\n",
       1},
  };
  for (const Case& c : cases) {
    Sandbox sandbox;
    const RunResult got = sandbox.run(c.args);
    EXPECT_EQ(got.out, c.out) << "args:" << joined(c.args);
    EXPECT_EQ(got.err, c.err) << "args:" << joined(c.args);
    EXPECT_EQ(got.status, c.status) << "args:" << joined(c.args);
    // Nothing created, no child started.
    EXPECT_FALSE(sandbox.childStarted()) << "args:" << joined(c.args);
    EXPECT_EQ(sandbox.created(), std::vector<std::string>()) << "args:" << joined(c.args);
  }
}

TEST(CommandLine, AcceptedLinesRunTheBuild) {
  const std::vector<std::vector<std::string>> accepted = {
      {"--name", "hello", "--image", "alpine:3", "--embed"},
      {"--name=a b", "--image=x", "--module=example.com/m"},
      {"-name", "a", "-image", "b", "-w", "/src", "-e", "A", "-e", "B", "-t", "linux/amd64", "-t", "darwin/arm64"},
      {"--name", "a", "--image", "b", "extra", "--embed"},
      {"--name", "a", "--image", "b", "--", "--embed"},
      {"--name", "a", "--image", "b", "Help"},
  };
  for (const std::vector<std::string>& args : accepted) {
    Sandbox sandbox;
    const RunResult got = sandbox.run(args);
    EXPECT_EQ(got.status, 0) << "args:" << joined(args) << "\n" << got.err;
    EXPECT_EQ(got.out, "") << "args:" << joined(args);
    EXPECT_EQ(got.err, "") << "args:" << joined(args);
    EXPECT_TRUE(sandbox.childStarted()) << "args:" << joined(args);
    // The default output directory, and the scratch directory removed again.
    EXPECT_EQ(sandbox.created(), std::vector<std::string>{"work/dist"}) << "args:" << joined(args);
  }
}

TEST(CommandLine, BuildToolStatusBecomesTheExitStatus) {
  for (int status : {1, 2, 77}) {
    Sandbox sandbox(status);
    const RunResult got = sandbox.run({"--name", "a", "--image", "b"});
    EXPECT_EQ(got.status, status);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "exit status " + std::to_string(status) + "\n");
    EXPECT_TRUE(sandbox.childStarted());
    // The output directory stays, the scratch directory is gone.
    EXPECT_EQ(sandbox.created(), std::vector<std::string>{"work/dist"});
  }
}

// A make that ends with 0 but leaves at a launcher's path something other
// than the launcher of its target fails the run, naming each launcher, what
// it is, what it should be and the likely cause.
TEST(CommandLine, LaunchersThatAreNotWhatTheirNamesSayFailTheRun) {
  const std::string elsewhere = ": make wrote something else at the launcher's path";
  const std::vector<std::pair<std::string, std::string>> scripts = {
      {"darwin-amd64", "no program (no ELF, Mach-O or PE header), not a Mach-O program for darwin/amd64" + elsewhere},
      {"darwin-arm64", "no program (no ELF, Mach-O or PE header), not a Mach-O program for darwin/arm64" + elsewhere},
      {"linux-amd64", "no program (no ELF, Mach-O or PE header), not an ELF program for linux/amd64" + elsewhere},
      {"windows-amd64.exe",
       "no program (no ELF, Mach-O or PE header), not a PE program for windows/amd64" + elsewhere}};
  // A Windows program at every path: on a Windows host sh.exe's doing
  // (LauncherMismatch.CausesFitTheHost), on this one not.
  const std::string host = ": go build did not get the target's GOOS and GOARCH";
  struct Case {
    std::string wrong;  // what the stand-in writes (testsupport/standins/wrong_launchers_make.sh)
    std::vector<std::pair<std::string, std::string>> want;  // each launcher, and what the check says of it
    bool embed = false;
    std::string archive = "";  // the line of the image archive's check, first
  } cases[] = {
      {"script", scripts},
      {"host",
       {{"darwin-amd64", "a PE program for amd64, not a Mach-O program for darwin/amd64" + host},
        {"darwin-arm64", "a PE program for amd64, not a Mach-O program for darwin/arm64" + host},
        {"linux-amd64", "a PE program for amd64, not an ELF program for linux/amd64" + host}}},
      {"script", scripts, true,
       "image.tar.gz is a file of 8 bytes, not gzip-compressed, not the image b:latest saved by docker save: the "
       "gzip program on the search path did not compress the save; the launchers built carry it"},
  };
  for (const Case& c : cases) {
    Sandbox sandbox;
    testing::installStandIn("wrong_launchers_make.sh", sandbox.bin + "/make", {{"WRONG", c.wrong}});
    std::vector<std::string> args = {"--name", "a", "--image", "b"};
    if (c.embed) args.push_back("--embed");
    const RunResult got = sandbox.run(args);
    std::string err = c.archive.empty() ? "" : c.archive + "\n";
    for (const auto& [launcher, says] : c.want) err += sandbox.work + "/dist/a-" + launcher + " is " + says + "\n";
    EXPECT_EQ(got.status, 1) << c.wrong;
    EXPECT_EQ(got.out, "") << c.wrong;
    EXPECT_EQ(got.err, err) << c.wrong;
    EXPECT_EQ(sandbox.created(), std::vector<std::string>{"work/dist"}) << c.wrong;
  }
}

TEST(CommandLine, MissingBuildToolFailsWithStatusOne) {
  Sandbox sandbox;
  std::remove((sandbox.bin + "/make").c_str());
  const RunResult got = sandbox.run({"--name", "a", "--image", "b"});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "exec: \"make\": executable file not found in %PATH%\n");
  EXPECT_EQ(sandbox.created(), std::vector<std::string>{"work/dist"});
}

// At its limit of open files the run cannot render the recipe; the empty
// scratch directory goes all the same, as no descriptor is needed for it.
TEST(CommandLine, AtTheLimitOfOpenFilesTheRunFailsAndLeavesNoScratchDirectory) {
#ifdef TARVANE_SANITIZED
  // UBSan checks a pointer's memory through a pipe, which it cannot open at
  // this limit, and then reports a fault that is not there.
  SKIP_NOT_FOR_THIS_HOST("the sanitizers' runtime needs descriptors of its own");
#endif
  Sandbox sandbox;
  const RunResult got = sandbox.run({"--name", "a", "--image", "b"}, 5);
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_TRUE(std::regex_match(got.err, std::regex("open .*/a[0-9]+/Makefile: Too many open files\n"))) << got.err;
  EXPECT_FALSE(sandbox.childStarted());
  EXPECT_EQ(sandbox.created(), std::vector<std::string>{"work/dist"});
}

// What the run cannot remove of its scratch directory is named after its
// other messages: a run that built every launcher then fails with status 1,
// a failed one keeps its status.
TEST(CommandLine, AScratchDirectoryThatCannotBeRemovedIsNamed) {
  for (int status : {0, 2}) {
    Sandbox sandbox(status);
    testing::installStandIn("immovable_file_make.sh", sandbox.bin + "/make");
    const RunResult got = sandbox.run({"--name", "a", "--image", "b"});
    std::string kept = readFile(sandbox.marker);
    if (kept.empty()) SKIP_NOT_FOR_THIS_HOST("the temporary directory's file system keeps no immutable mark");
    kept.pop_back();
    RunResult undone = testing::runProgram({"/usr/bin/chattr", "-i", kept}, {});
    ASSERT_EQ(undone.status, 0) << undone.err;
    const std::string scratch = kept.substr(0, kept.rfind('/'));

    const std::string leftover =
        "the scratch directory was left behind: remove " + scratch + ": Operation not permitted\n";
    EXPECT_EQ(got.status, status == 0 ? 1 : status);
    EXPECT_EQ(got.err, status == 0 ? leftover : "exit status 2\n" + leftover);
    EXPECT_EQ(listDirectory(scratch), std::vector<std::string>{"kept"}) << "the rest of it goes";
  }
}

// Values that docker, go mod init or the recipe's shell would misread are
// refused before anything is created, naming the option and the value.
TEST(CommandLine, ValuesTheToolsWouldMisreadAreRefusedBeforeAnythingIsMade) {
  const std::string notAReference =
      " cannot be used: it is not a Docker image reference ([HOST[:PORT]/]NAME[:TAG][@DIGEST], the name in "
      "lowercase, such as \"alpine:3.18\")\n";
  const std::string notATarget =
      " cannot be used: a target is OS/ARCH, both of lowercase letters and digits, such as \"linux/amd64\"\n";
  const std::string backslash =
      " cannot be used: a backslash would be read as an escape by the shell of the build "
      "recipe\n";
  Sandbox sandbox;
  const std::string output = sandbox.root_ / "out\\put";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--image", "myimage:1 -o /some/where/else.tar", "--embed"},
       "--image \"myimage:1 -o /some/where/else.tar\"" + notAReference},
      {{"--image=--help"}, "--image \"--help\"" + notAReference},
      {{"--image", "it's"}, "--image \"it's\"" + notAReference},
      {{"--image", "*"}, "--image \"*\"" + notAReference},
      {{"--image", "Alpine:3"},
       "--image \"Alpine:3\" cannot be used: the repository name of a Docker image reference must be lowercase\n"},
      {{"--image", "a", "--module", "-modfile=/elsewhere/x.mod example.com/m"},
       "--module \"-modfile=/elsewhere/x.mod example.com/m\" cannot be used: it is not a Go module path: leading "
       "dash\n"},
      {{"--image", "a", "--module", "a(b"},
       "--module \"a(b\" cannot be used: it is not a Go module path: invalid char '('\n"},
      {{"--image", "a", "-t", ""}, "--target \"\"" + notATarget},
      {{"--image", "a", "-t", "linux"}, "--target \"linux\"" + notATarget},
      {{"--image", "a", "-t", "linux/amd64/x"}, "--target \"linux/amd64/x\"" + notATarget},
      {{"--image", "a", "-t", "linux/amd64,darwin/arm64"}, "--target \"linux/amd64,darwin/arm64\"" + notATarget},
      {{"--image", "a", "--output", output}, "--output " + text::quote(output) + backslash},
  };
  for (const Case& c : cases) {
    Sandbox fresh;
    std::vector<std::string> args = {"--name", "hello"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult got = fresh.run(args);
    EXPECT_EQ(got.status, 1) << "args:" << joined(args);
    EXPECT_EQ(got.out, "") << "args:" << joined(args);
    EXPECT_EQ(got.err, c.err) << "args:" << joined(args);
    EXPECT_FALSE(fresh.childStarted()) << "args:" << joined(args);
    EXPECT_EQ(fresh.created(), std::vector<std::string>()) << "args:" << joined(args);
  }
  EXPECT_FALSE(pathExists(output));

  // The name, by itself and in the default module path.
  const RunResult named = sandbox.run({"--name", "a\\\\b", "--image", "a", "--module", "example.com/m"});
  EXPECT_EQ(named.err, "--name \"a\\\\\\\\b\"" + backslash);
  const RunResult accented = sandbox.run({"--name", "caf\xc3\xa9", "--image", "a"});
  EXPECT_EQ(accented.status, 1);
  EXPECT_TRUE(accented.err.starts_with("the default module path \"")) << accented.err;
  EXPECT_TRUE(
      accented.err.ends_with("/caf\xc3\xa9\", made from the account name and --name, is not a Go module "
                             "path: invalid char '\xc3\xa9'; give one with --module\n"))
      << accented.err;
  EXPECT_FALSE(sandbox.childStarted());
  EXPECT_EQ(sandbox.created(), std::vector<std::string>());
}

}  // namespace
}  // namespace tarvane
