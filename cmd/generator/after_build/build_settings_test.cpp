// The table of build settings a launcher may carry, the second line behind
// the GOFLAGS built from what may pass: every setting Go records, accepted
// only by its own row and only with a value the row accepts; anything the
// table does not know is refused.

#include "cmd/generator/after_build/build_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarvane {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The settings of a linux/amd64 launcher as the recipe builds it, with `more`.
Settings recipes(const Settings& more = {}, const std::string& os = "linux") {
  Settings settings = {{"-compiler", "gc"}, {"-trimpath", "true"}, {"CGO_ENABLED", "0"},
                       {"GOARCH", "amd64"}, {"GOOS", os},          {"GOAMD64", "v1"}};
  settings.insert(settings.end(), more.begin(), more.end());
  return settings;
}

// What Go 1.19 to 1.27 record for a launcher that the recipe builds from an
// allowed GOFLAGS (AfterTheBuildTest.WhatMayPassOfGoflagsBuildsLaunchersThatPassTheCheckOnEveryGo
// builds them): -buildmode=exe from Go 1.20 on, DefaultGODEBUG from 1.21 on.
TEST(BuildSettings, WhatTheRecipeRecordsOnEveryGoPasses) {
  const Settings cases[] = {
      recipes(),
      recipes({{"-buildmode", "exe"}}),
      recipes({{"-buildmode", "exe"}}, "windows"),
      recipes({{"-buildmode", "exe"}, {"DefaultGODEBUG", "panicnil=1,httpmuxgo121=1"}}),
  };
  for (const Settings& settings : cases) {
    EXPECT_EQ(buildSettingsMismatch(settings, settings[4].second, "amd64"), "") << settings.back().first;
  }
}

// What GOFLAGS could bring is refused before the build; what still reaches
// this check is a program the recipe's go build did not build, or a setting
// of a Go newer than the check.
TEST(BuildSettings, EverythingElseIsRefusedNamingItsLikelyCause) {
  const std::string notTheRecipes = ": make wrote a program that the recipe's go build did not build";
  const std::string unknown =
      ", a setting this check does not know, not as the recipe builds it: a Go newer than this check records it, "
      "or make wrote a program that the recipe's go build did not build";
  struct Case {
    Settings settings;
    std::string want;
  } cases[] = {
      {recipes({{"-buildmode", "pie"}}), "a Go program built with -buildmode=pie, not -buildmode=exe" + notTheRecipes},
      {recipes({{"-buildmode", "pie"}}, "windows"),
       "a Go program built with -buildmode=pie, not -buildmode=exe" + notTheRecipes},
      {recipes({{"-ldflags", "-s -X main.version=2"}}),
       "a Go program built with -ldflags=-s -X main.version=2" + unknown},
      {recipes({{"-tags", "netgo"}}), "a Go program built with -tags=netgo" + unknown},
      {recipes({{"-race", "true"}}), "a Go program built with -race=true" + unknown},
      {recipes({{"GOEXPERIMENT", ","}}), "a Go program built with GOEXPERIMENT=," + unknown},
      {recipes({{"GOFIPS140", "latest"}}), "a Go program built with GOFIPS140=latest" + unknown},
      {recipes({{"vcs", "git"}}), "a Go program built with vcs=git" + unknown},
      {recipes({{"GO386", "sse2"}}),
       "a Go program built with GO386=sse2, not the level setting of the launcher's own architecture alone" +
           notTheRecipes},
      {{{"-compiler", "gc"}, {"CGO_ENABLED", "0"}, {"GOARCH", "amd64"}, {"GOOS", "linux"}},
       "a Go program built without -trimpath, not with -trimpath=true" + notTheRecipes},
      {{{"-compiler", "gccgo"}, {"-trimpath", "true"}},
       "a Go program built with -compiler=gccgo, not -compiler=gc" + notTheRecipes},
  };
  for (const Case& c : cases) EXPECT_EQ(buildSettingsMismatch(c.settings, "linux", "amd64"), c.want) << c.want;
}

// The documents list the settings from the rows: each says what it accepts
// and why, and a key has one row.
TEST(BuildSettings, EveryRowSaysWhatItAcceptsAndWhy) {
  std::vector<std::string_view> keys;
  for (const BuildSettingRule& rule : buildSettingRules()) {
    EXPECT_FALSE(rule.accepted.empty() || rule.why.empty()) << rule.key;
    EXPECT_EQ(std::count(keys.begin(), keys.end(), rule.key), 0) << rule.key;
    keys.push_back(rule.key);
  }
}

}  // namespace
}  // namespace tarvane
