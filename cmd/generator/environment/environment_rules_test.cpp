// The refusals of the environment's rules: what of the environment the
// build would misread and cannot be kept away from it.

#include "cmd/generator/environment/environment_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cmd/generator/record/generator.h"

namespace tarvane {
namespace {

Error check(const std::map<std::string, std::string>& variables, bool embed = false, Host host = Host::posix,
            const std::string& workingDirectory = "/home/me/work") {
  Generator generator;
  generator.Embed = embed;
  return checkBuildEnvironment(
      generator,
      [&](const std::string& name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
      },
      workingDirectory, host);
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

}  // namespace
}  // namespace tarvane
