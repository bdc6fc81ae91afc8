// The table of build settings a launcher may carry: every setting Go
// records, accepted only by its own row and only with a value the row
// accepts; anything the table does not know is refused.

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

TEST(BuildSettings, WhatTheRecipeRecordsAndWhatIsHarmlessPass) {
  const Settings cases[] = {
      recipes(),
      recipes({{"-buildmode", "exe"}}),
      recipes({{"-buildmode", "pie"}}, "windows"),
      recipes({{"-ldflags", "-s -w"}}),
      recipes({{"-ldflags", "-w"}}),
      recipes({{"DefaultGODEBUG", "panicnil=1,httpmuxgo121=1"}}),
  };
  for (const Settings& settings : cases) {
    EXPECT_EQ(buildSettingsMismatch(settings, settings[4].second, "amd64"), "") << settings.back().first;
  }
}

TEST(BuildSettings, EverythingElseIsRefusedNamingItsLikelyCause) {
  const std::string goflags = ": GOFLAGS of the builder's environment reached go build";
  struct Case {
    Settings settings;
    std::string want;
  } cases[] = {
      {recipes({{"-buildmode", "pie"}}), "a Go program built with -buildmode=pie, not -buildmode=exe" + goflags},
      {recipes({{"-buildmode", "c-shared"}}, "windows"),
       "a Go program built with -buildmode=c-shared, not -buildmode=exe" + goflags},
      {recipes({{"-ldflags", "-s -X main.version=2"}}),
       "a Go program built with -ldflags=-s -X main.version=2, not -ldflags of -s and -w alone" + goflags},
      {recipes({{"-tags", "netgo"}}), "a Go program built with -tags=netgo, not without build tags" + goflags},
      {recipes({{"-gcflags", "all=-N -l"}}),
       "a Go program built with -gcflags=all=-N -l, not without -gcflags" + goflags},
      {recipes({{"-asmflags", "-D=X"}}), "a Go program built with -asmflags=-D=X, not without -asmflags" + goflags},
      {recipes({{"-race", "true"}}), "a Go program built with -race=true, not without -race" + goflags},
      {recipes({{"GOEXPERIMENT", "arenas"}}),
       "a Go program built with GOEXPERIMENT=arenas, not without experiments: GOEXPERIMENT of the builder's "
       "environment, or the Go toolchain's own default, reached go build"},
      {recipes({{"vcs", "git"}}),
       "a Go program built with vcs=git, a setting this check does not know, not as the recipe builds it: GOFLAGS "
       "of the builder's environment, or a Go newer than this check, reached go build"},
      {recipes({{"GO386", "sse2"}}),
       "a Go program built with GO386=sse2, not the level setting of the launcher's own architecture alone" + goflags},
      {{{"-compiler", "gc"}, {"CGO_ENABLED", "0"}, {"GOARCH", "amd64"}, {"GOOS", "linux"}},
       "a Go program built without -trimpath, not with -trimpath=true: make wrote a program that the recipe's go "
       "build did not build"},
      {{{"-compiler", "gccgo"}, {"-trimpath", "true"}},
       "a Go program built with -compiler=gccgo, not -compiler=gc: make wrote a program that the recipe's go build "
       "did not build"},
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
