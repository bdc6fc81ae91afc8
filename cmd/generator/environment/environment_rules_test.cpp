// The refusals of the environment's rules: what of the environment the
// build would misread and cannot be kept away from it.

#include "cmd/generator/environment/environment_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cmd/generator/environment/builders_go.h"
#include "cmd/generator/record/generator.h"
#include "testsupport/testsupport.h"

namespace tarvane {
namespace {

Error check(const std::map<std::string, std::string>& variables, bool embed = false, Host host = Host::posix,
            const std::string& workingDirectory = "/home/me/work", const BuildersGo* go = nullptr) {
  Generator generator;
  generator.Embed = embed;
  return checkBuildEnvironment(
      generator,
      [&](const std::string& name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
      },
      workingDirectory, go, host);
}

TEST(BuildEnvironment, MakeflagsAreBuiltAnewNeverRefused) {
  // What may pass of them reaches make (make_flags_test.cpp), the rest is
  // the calling make's own: a release Makefile run with -i or -n still runs
  // tarvane.
  for (const char* flags : {"i", "-n", "X=1 i", "-s $(shell id)", "--eval=IMAGE=x"}) {
    EXPECT_TRUE(check({{"MAKEFLAGS", flags}, {"GNUMAKEFLAGS", flags}}, true).ok()) << flags;
  }
}

TEST(BuildEnvironment, DockerIsOneProgramPathWhereTheRecipeRunsIt) {
  const char* accepted[] = {"", "docker", "podman", "/opt/my tools/docker", "/usr/bin/docker;x", "it's&|<>#"};
  for (const char* docker : accepted) EXPECT_TRUE(check({{"DOCKER", docker}}, true).ok()) << docker;
  EXPECT_TRUE(check({{"DOCKER", "C:\\Program Files\\Docker\\docker.exe"}}, true, Host::windows).ok());
  struct Case {
    std::string docker;
    Host host;
    std::string reason;
  } cases[] = {
      {"do\"cker", Host::posix, "'\"' would end the quoted program path in the build recipe"},
      {"$(shell id)", Host::posix, "'$' would be read by make as a variable reference in the build recipe"},
      {"`id`", Host::posix, "'`' would be read as a command substitution in the build recipe"},
      {"%USERPROFILE%\\docker", Host::windows,
       "'%' would be read by cmd as the start of a variable in the build recipe"},
      {"docker\nid", Host::posix, "a line end would start a new line of the build recipe"},
      {"C:\\docker", Host::posix, "a backslash would be read as an escape by the shell of the build recipe"},
  };
  for (const Case& c : cases) {
    Error error = check({{"DOCKER", c.docker}}, true, c.host);
    EXPECT_EQ(error.text().substr(error.text().find(" cannot be used: ")), " cannot be used: " + c.reason) << c.docker;
    EXPECT_TRUE(error.text().starts_with("DOCKER \"")) << error.text();
    // Without --embed the recipe never runs it; the launcher takes it as it is.
    EXPECT_TRUE(check({{"DOCKER", c.docker}}, false, c.host).ok());
  }
  // A relative one is checked as the recipe runs it, from the working directory.
  EXPECT_TRUE(check({{"DOCKER", "./rel/docker"}}, true).ok());
  EXPECT_EQ(check({{"DOCKER", "rel/docker"}}, true, Host::posix, "/home/$me").text(),
            "DOCKER \"rel/docker\" cannot be used: '$' would be read by make as a variable reference in the build "
            "recipe (as \"/home/$me/rel/docker\")");
}

TEST(BuildEnvironment, TemporaryDirectoryThatGoWouldReadAsAPatternIsRefusedWithEmbed) {
  // Go 1.19 escapes "*", "?", "[" and "]" of the directory that embeds the
  // image, but not a backslash, its escape.
  const char* accepted[] = {"", "/tmp", "rel", "/tmp/a*b?c[d]e", "/tmp/it's {x} $y"};
  for (const char* tmpdir : accepted) EXPECT_TRUE(check({{"TMPDIR", tmpdir}}, true).ok()) << tmpdir;
  EXPECT_EQ(check({{"TMPDIR", "/tmp/a\\b"}}, true).text(),
            "TMPDIR \"/tmp/a\\\\b\" cannot be used: Go would read the directory of the embedded image, "
            "\"/tmp/a\\\\b\", as a pattern in which a backslash escapes: give a temporary directory without one");
  // A relative one is taken from the working directory.
  EXPECT_FALSE(check({{"TMPDIR", "tmp"}}, true, Host::posix, "/home/a\\b").ok());
  // Without --embed Go reads no pattern.
  EXPECT_TRUE(check({{"TMPDIR", "/tmp/a\\b"}}, false).ok());
  // On Windows the backslash is the separator: one put before "[" splits the name,
  // "syntax error in pattern" after the image was saved and packed.
  const std::string windowsReason =
      " cannot be used: Go would read the directory of the embedded image as a pattern, and on Windows it cannot "
      "take '[' or ']' in one literally: give a temporary directory without them";
  EXPECT_EQ(check({{"TMP", "C:\\t[1]"}, {"TEMP", "C:\\t"}}, true, Host::windows).text(),
            "TMP \"C:\\\\t[1]\"" + windowsReason);
  EXPECT_EQ(check({{"TEMP", "C:\\t]"}}, true, Host::windows).text(), "TEMP \"C:\\\\t]\"" + windowsReason);
  EXPECT_EQ(check({{"USERPROFILE", "C:\\u[x]"}}, true, Host::windows).text(),
            "USERPROFILE \"C:\\\\u[x]\"" + windowsReason);
  EXPECT_TRUE(check({{"TMP", "C:\\t"}, {"TEMP", "C:\\t[1]"}}, true, Host::windows).ok()) << "TMP comes first";
  EXPECT_TRUE(check({{"TMP", "C:\\t[1]"}}, false, Host::windows).ok());
  EXPECT_TRUE(check({{"TMPDIR", "/tmp/a\\b"}, {"TMP", "C:\\t\\a\\b"}}, true, Host::windows).ok());
}

// The GOFLAGS and GOEXPERIMENT that the builder's Go uses, the environment's
// or those of its environment file (or GOROOT's go.env), each refused naming
// the flag or the setting and where it came from. Before Go is asked only
// the environment's experiments can be told.
TEST(BuildEnvironment, GoflagsAndExperimentsOfTheBuildersGoAreRefusedNamingWhereTheyCameFrom) {
  const testing::TempDir directory("environment-rules");
  testing::writeFile(directory / "env", "GOFLAGS=-mod=mod -cover\nGOEXPERIMENT=arenas\n");
  testing::writeFile(directory / "go.env", "# the toolchain's\nGOFLAGS=-tags=netgo\n");
  BuildersGo go;
  go.asked = true;
  go.version = "go1.27.4";
  go.file = directory / "env";
  go.root = directory.path();
  const std::string file = "Go's environment file \"" + go.file + "\" (go env -w)";
  const std::string coverage = "a launcher built to measure coverage warns at every exit that GOCOVERDIR is not set";
  const std::string experiment = ": an experiment changes Go's compiler or runtime from what a launcher is tested with";
  struct Case {
    std::map<std::string, std::string> variables;
    std::string goflags;  // Go's answer
    std::string experiments;
    std::string want;
  } cases[] = {
      {{}, "-mod=mod -cover", "", "GOFLAGS \"-mod=mod -cover\" cannot be used: -cover, from " + file + ": " + coverage},
      {{{"GOFLAGS", ""}}, "-mod=mod -cover", "", "GOFLAGS \"-mod=mod -cover\" cannot be used: -cover, from " + file},
      {{{"GOFLAGS", "-json"}},
       "-json",
       "",
       "GOFLAGS \"-json\" cannot be used: -json, from the environment: go build (Go 1.24 and later) would write"},
      {{{"GOFLAGS", "-mod=mod -x"}}, "-mod=mod -x", "", ""},
      {{}, "-mod=mod -x", "", ""},
      {{}, "", "arenas", "GOEXPERIMENT \"arenas\" cannot be used: from " + file + experiment},
      {{{"GOEXPERIMENT", "fieldtrack"}},
       "",
       "fieldtrack",
       "GOEXPERIMENT \"fieldtrack\" cannot be used: from the environment" + experiment},
  };
  for (const Case& c : cases) {
    go.goflags = c.goflags;
    go.experiment = c.experiments;
    const std::string refusal = check(c.variables, false, Host::posix, "/home/me/work", &go).text();
    EXPECT_EQ(refusal.substr(0, c.want.size()), c.want) << refusal;
    EXPECT_EQ(refusal.empty(), c.want.empty()) << refusal;
  }
  // Named by no file of the user: GOROOT's go.env.
  go.file = directory / "absent";
  go.goflags = "-tags=netgo";
  EXPECT_EQ(check({}, false, Host::posix, "/home/me/work", &go).text(),
            "GOFLAGS \"-tags=netgo\" cannot be used: -tags=netgo, from the go.env of GOROOT \"" + directory.path() +
                "\": build tags choose other source files: go-isatty's appengine tag takes every terminal for a file");
  // Before Go is asked (the question itself).
  EXPECT_TRUE(check({{"GOFLAGS", "-cover"}}).ok());
  EXPECT_EQ(check({{"GOEXPERIMENT", "arenas"}}).text(),
            "GOEXPERIMENT \"arenas\" cannot be used: from the environment" + experiment);
}

TEST(BuildEnvironment, ALineEndInTheTemporaryDirectoriesIsRefused) {
  const std::string why =
      " cannot be used: a line end would split the paths that go build writes a line each into "
      "the files of its work";
  EXPECT_EQ(check({{"TMPDIR", "/tmp/a\nb"}}).text(), "TMPDIR \"/tmp/a\\nb\"" + why);
  EXPECT_EQ(check({{"GOTMPDIR", "/g\r"}}).text(), "GOTMPDIR \"/g\\r\"" + why);
  EXPECT_TRUE(check({{"TMPDIR", "/tmp/a b"}, {"GOTMPDIR", "/g"}}).ok());
}

}  // namespace
}  // namespace tarvane
