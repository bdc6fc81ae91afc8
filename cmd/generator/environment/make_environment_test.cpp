// What make and the tools of the build get of the program's environment,
// from the environment's rules, and DOCKER as the recipe runs it.

#include "cmd/generator/environment/make_environment.h"

#include "cmd/generator/environment/builders_go.h"
#include "cmd/generator/environment/path_variables.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvane {
namespace {

using Changes = std::map<std::string, std::optional<std::string>>;

// The changes for `variables` as the program's environment, the Go settings
// that every build gets left out.
Changes changesFor(const std::map<std::string, std::string>& variables, Host host = Host::posix) {
  std::vector<std::string> names;
  for (const auto& [name, value] : variables) names.push_back(name);
  Changes changes = makeEnvironment(
      names,
      [&](const std::string& name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
      },
      "/tmp/tarvane-hello-1", "/home/me/work", nullptr, host);
  for (const char* name : {"GOWORK", "GOAMD64", "GO386", "GOARM", "GOARM64", "GOMIPS", "GOMIPS64", "GOPPC64",
                           "GORISCV64", "GOWASM", "CGO_ENABLED", "GOTOOLCHAIN", "GOFIPS140"}) {
    changes.erase(name);
  }
  return changes;
}

TEST(MakeEnvironment, ToolConfigurationPassesAndWhatMakeWouldReadIsRemoved) {
  const std::optional<std::string> removed;
  struct Case {
    std::map<std::string, std::string> variables;
    Changes changes;
  } cases[] = {
      // The tools' own configuration, untouched; GOTMPDIR only when not set.
      {{{"PATH", "/usr/bin"},
        {"HOME", "/home/me"},
        {"GOPROXY", "off"},
        {"GOFLAGS", "-mod=mod"},
        {"DOCKER_HOST", "unix:///d.sock"},
        {"TMPDIR", "/t"},
        {"GOTMPDIR", "/g"}},
       {}},
      // gzip's options are the recipe's.
      {{{"GZIP", "--rsyncable"}, {"GOTMPDIR", "/g"}}, {{"GZIP", removed}}},
      {{}, {{"GOTMPDIR", "/tmp/tarvane-hello-1"}}},
      // make's special variables and those it acts on.
      {{{".SHELLFLAGS", "-c : ; echo EXTRA >> side; eval"},
        {".RECIPEPREFIX", ">"},
        {".DEFAULT_GOAL", "go.mod"},
        {".EXTRA_PREREQS", "x"},
        {".LIBPATTERNS", "x"},
        {"VPATH", "/elsewhere"},
        {"GPATH", "/elsewhere"},
        {"MAKEFILES", "/x/extra.mk"},
        {"MAKEOVERRIDES", "${-*-command-variables-*-}"},
        {"MFLAGS", "-j2"},
        {"MAKESHELL", "/bin/x"},
        {"GOTMPDIR", "/g"}},
       {{".SHELLFLAGS", removed},
        {".RECIPEPREFIX", removed},
        {".DEFAULT_GOAL", removed},
        {".EXTRA_PREREQS", removed},
        {".LIBPATTERNS", removed},
        {"VPATH", removed},
        {"GPATH", removed},
        {"MAKEFILES", removed},
        {"MAKEOVERRIDES", removed},
        {"MFLAGS", removed},
        {"MAKESHELL", removed}}},
      // The recipe's own names, but DOCKER, which it takes with ?=.
      {{{"NAME", "x"},
        {"SAVED_IMAGE", "1"},
        {"os", "plan9"},
        {"BUILD_CMD", "true"},
        {"DOCKER", "podman"},
        {"GOTMPDIR", "/g"}},
       {{"NAME", removed}, {"SAVED_IMAGE", removed}, {"os", removed}, {"BUILD_CMD", removed}}},
      // OS reaches make only as the one value make compares it with.
      {{{"OS", "$(shell echo RAN >> f)"}, {"GOTMPDIR", "/g"}}, {{"OS", removed}}},
      {{{"OS", "Windows_NT"}, {"GOTMPDIR", "/g"}}, {}},
      // SHELL: make takes it from the environment on Windows alone.
      {{{"SHELL", "/bin/bash"}, {"GOTMPDIR", "/g"}}, {}},
      // MAKEFLAGS built anew from what may pass (make_flags_test.cpp), with
      // that of GNUMAKEFLAGS, which make would read too.
      {{{"MAKEFLAGS", " -j3 --jobserver-auth=3,4 -- NAME=hello OS=x"},
        {"GNUMAKEFLAGS", "-s -- IMAGE_ID=1"},
        {"GOTMPDIR", "/g"}},
       {{"MAKEFLAGS", "-j3 --jobserver-auth=3,4 -s"}, {"GNUMAKEFLAGS", removed}}},
      {{{"MAKEFLAGS", "-j2 -k"}, {"GOTMPDIR", "/g"}}, {}},
      {{{"MAKEFLAGS", "-- NAME=hello"}, {"GOTMPDIR", "/g"}}, {{"MAKEFLAGS", removed}}},
      // DOCKER with a directory part is taken from the working directory.
      {{{"DOCKER", "./rel/docker"}, {"GOTMPDIR", "/g"}}, {{"DOCKER", "/home/me/work/rel/docker"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(changesFor(c.variables), c.changes) << ::testing::PrintToString(c.variables);
  }
  EXPECT_EQ(
      changesFor({{"SHELL", "sh.exe"}, {"GOTMPDIR", "/g"}, {"TEMP", "C:\\t"}}, Host::windows),
      (Changes{{"SHELL", removed}, {"TMP", "/tmp/tarvane-hello-1\\_temp"}, {"TEMP", "/tmp/tarvane-hello-1\\_temp"}}));
}

TEST(MakeEnvironment, GoBuildsAloneForEveryMachineOfATarget) {
  // Whatever the builder set for their own programs.
  const Changes changes = makeEnvironment(
      {"GOAMD64", "CGO_ENABLED", "GOWORK", "GOWASM"},
      [](const std::string& name) -> std::optional<std::string> {
        if (name == "GOAMD64") return "v3";
        if (name == "CGO_ENABLED") return "1";
        if (name == "GOWORK") return "/home/me/go.work";
        if (name == "GOWASM") return "satconv";
        return std::nullopt;
      },
      "/tmp/s", "/home/me", nullptr, Host::posix);
  const Changes expected = {
      {"GOAMD64", "v1"},         {"GO386", "sse2"},      {"GOARM", "5"},           {"GOMIPS", "hardfloat"},
      {"GOMIPS64", "hardfloat"}, {"GOPPC64", "power8"},  {"GOWASM", std::nullopt}, {"CGO_ENABLED", "0"},
      {"GOWORK", "off"},         {"GOTMPDIR", "/tmp/s"}, {"GOTOOLCHAIN", "local"}, {"GOARM64", "v8.0"},
      {"GORISCV64", "rva20u64"}, {"GOFIPS140", "off"},
  };
  EXPECT_EQ(changes, expected);
}

// GOFLAGS for make: what may pass of the one the builder's Go uses, the
// environment's or its environment file's (go_flags_test.cpp has the
// readings), never empty, so that the file cannot add to it. Without Go's
// answer (the question itself) it stays as it is.
TEST(MakeEnvironment, GoflagsAreBuiltFromWhatMayPassOfTheOneTheBuildersGoUses) {
  struct Case {
    std::optional<std::string> environment;
    std::string version;  // empty: no go was asked
    std::string answered;
    std::optional<std::string> goflags;  // GOFLAGS for make; nothing: no change
  } cases[] = {
      {"-mod=mod -modcacherw", "go1.19.8", "-mod=mod -modcacherw", std::nullopt},
      {std::nullopt, "go1.19.8", "-mod=mod -x", "-mod=mod -x"},
      {"", "go1.27.4", "'-ldflags=-s -w' -count=1", "-ldflags=-s"},
      {"", "go1.27.4", "", "-trimpath"},
      {"-count=1 -mod=mod", "go1.21.13", "-count=1 -mod=mod", "-mod=mod"},
      // No go to ask: the environment's, read as Go 1.19 reads it.
      {std::nullopt, "", "", "-trimpath"},
      {"-v", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    BuildersGo go;
    go.asked = !c.version.empty();
    go.version = c.version;
    go.goflags = c.answered;
    const auto lookup = [&](const std::string& name) -> std::optional<std::string> {
      return name == "GOFLAGS" ? c.environment : std::nullopt;
    };
    const Changes changes = makeEnvironment({"GOFLAGS"}, lookup, "/tmp/s", "/home/me", &go, Host::posix);
    const auto found = changes.find("GOFLAGS");
    EXPECT_EQ(found == changes.end() ? std::nullopt : found->second, c.goflags) << c.answered;
    EXPECT_EQ(makeEnvironment({"GOFLAGS"}, lookup, "", "/home/me", nullptr, Host::posix).count("GOFLAGS"), 0u);
  }
}

TEST(MakeEnvironment, DockerWithADirectoryPartIsTakenFromTheWorkingDirectory) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {"", ""},
      {"docker", "docker"},
      {"podman", "podman"},
      {"/usr/bin/docker", "/usr/bin/docker"},
      {"./rel/docker", "/home/me/work/rel/docker"},
      {"rel/docker", "/home/me/work/rel/docker"},
      {"../bin/docker", "/home/me/bin/docker"},
  };
  for (const auto& [docker, recipes] : cases) {
    EXPECT_EQ(dockerForRecipe(docker, "/home/me/work"), recipes) << docker.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tarvane
