// The GOFLAGS of the build, built anew from what may pass of the caller's,
// read as each Go reads it; what may not pass is refused, naming the word.
// The real Go 1.19 and the newest Go read the values back in
// BoundaryTest.GoflagsThatWouldChangeALauncherAreRefusedOnEveryGo and
// AfterTheBuildTest.WhatMayPassOfGoflagsBuildsLaunchersThatPassTheCheckOnEveryGo.

#include "cmd/generator/environment/go_flags.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/text/fields.h"

namespace tarvane {
namespace {

TEST(GoFlags, WhatMayPassIsWrittenAnewInWordsEveryGoReadsTheSame) {
  const std::string nbsp = "\xC2\xA0";
  struct Case {
    std::string goflags;
    std::optional<int> minor;
    std::string want;
  } cases[] = {
      {"", 19, "-trimpath"},
      {" \t ", 27, "-trimpath"},
      {"-mod=mod -modcacherw", 19, "-mod=mod -modcacherw"},
      {"--mod=readonly  -x\t-v\n-a", 19, "-mod=readonly -x -v -a"},
      {"-p=4 -work -trimpath=false -buildvcs -buildvcs=auto -x=0", 19,
       "-p=4 -work -trimpath=false -buildvcs -buildvcs=auto -x=0"},
      // go test's and go get's own, and what the recipe's own outweighs.
      {"-count=1 -failfast -vet=off -u -o=/x/y -compat=1.17", 19, "-trimpath"},
      {"-ldflags=-w", 19, "-ldflags=-w"},
      {"-ldflags=", 19, "-ldflags="},
      {"'-ldflags=-s -w' -mod=mod", 21, "-ldflags=-s -mod=mod"},
      {"\"-ldflags=-w -w\"", 27, "-ldflags=-w"},
      {"\"-mod=mod\" '-x'", 27, "-mod=mod -x"},
      // Go 1.19 splits at every white space of Unicode, Go 1.21 at ASCII's.
      {"-mod=mod" + nbsp + "-x", 19, "-mod=mod -x"},
      {"-mod=mod" + nbsp + "-x", std::nullopt, "-mod=mod -x"},
  };
  for (const Case& c : cases) {
    const GoflagsForBuild build = goflagsForBuild(c.goflags, c.minor);
    EXPECT_EQ(build.value, c.want) << c.goflags;
    EXPECT_EQ(build.problem, "") << c.goflags;
  }
}

TEST(GoFlags, WhatWouldChangeTheLauncherOrTheRunsReadingIsRefusedNamingTheWord) {
  const std::string nbsp = "\xC2\xA0";
  struct Case {
    std::string goflags;
    std::optional<int> minor;
    std::string refused;
    std::string problem;  // its beginning
  } cases[] = {
      {"-mod=mod -ldflags=-H=windowsgui", 19, "-ldflags=-H=windowsgui", "the linker's flags but -s and -w change"},
      {"-ldflags=-T=0x1000", 27, "-ldflags=-T=0x1000", "the linker's flags"},
      {"-ldflags=-X=runtime.buildVersion=go1.99", 19, "-ldflags=-X=runtime.buildVersion=go1.99", "the linker's"},
      {"'-ldflags=-s -X=main.v=2'", 27, "-ldflags=-s -X=main.v=2", "the linker's flags"},
      {"-cover", 21, "-cover", "a launcher built to measure coverage warns at every exit that GOCOVERDIR"},
      {"-covermode=atomic", 27, "-covermode=atomic", "a launcher built to measure coverage"},
      {"-json", 27, "-json", "go build (Go 1.24 and later) would write its output as JSON"},
      {"-n", 19, "-n", "go build would only print its plan"},
      {"-buildmode=pie", 19, "-buildmode=pie", "a launcher is built in Go's default mode"},
      {"-tags=netgo", 19, "-tags=netgo", "build tags choose other source files"},
      {"-gcflags=all=-N", 19, "-gcflags=all=-N", "they change the code"},
      {"-race", 19, "-race", "it needs cgo"},
      {"-go=1.22", 27, "-go=1.22", "go mod tidy would write another go version"},
      {"-mod=vendor", 19, "-mod=vendor", "-mod=vendor reads the modules from a vendor directory"},
      {"-p=0", 19, "-p=0", "it takes a count of steps"},
      {"-p", 19, "-p", "it takes a value, -p=VALUE, in the same word"},
      {"-p 4", 19, "-p", "it takes a value"},
      {"-x=yes", 19, "-x=yes", "it takes true or false"},
      {"-buildvcs=maybe", 19, "-buildvcs=maybe", "it takes auto, true or false"},
      {"-mod=mod" + nbsp + "-x", 27, "-mod=mod" + nbsp + "-x", "-mod=vendor reads"},
      // Words Go does not read as flags.
      {"mod=mod", 19, "mod=mod", "Go reads GOFLAGS as words -flag and -flag=value, and this is none"},
      {"-", 19, "-", "Go reads GOFLAGS as words"},
      {"--=x", 27, "--=x", "Go reads GOFLAGS as words"},
      {"---x", 27, "---x", "Go reads GOFLAGS as words"},
      {"'-mod=mod'", 19, "'-mod=mod'", "Go reads GOFLAGS as words -flag and -flag=value, and this is none (Go before"},
      {"-x '-mod=mod", 21, "'-mod=mod", "Go would fail on a quote without its end"},
      // Go 1.19 reads -s and -w as words of their own: -w is go env's.
      {"'-ldflags=-s -w'", 19, "'-ldflags=-s", "Go reads GOFLAGS as words"},
      {"-ldflags=-s -w", 19, "-w", "no go command of the build reads it"},
      {"-bogus", 19, "-bogus", "no go command of the build reads it, as far as tarvane knows"},
  };
  for (const Case& c : cases) {
    const GoflagsForBuild build = goflagsForBuild(c.goflags, c.minor);
    EXPECT_EQ(build.refused, c.refused) << c.goflags;
    EXPECT_EQ(build.problem.substr(0, c.problem.size()), c.problem) << c.goflags << ": " << build.problem;
    EXPECT_EQ(build.problem.find('`'), std::string::npos) << build.problem;
  }
}

// The documents list the flags from the rows: each says why, a name has
// one row, and a passing flag that takes a value says which pass.
TEST(GoFlags, EveryRowSaysWhyAndANameHasOneRow) {
  std::set<std::string_view> names;
  for (const GoFlag& flag : goFlags()) {
    EXPECT_FALSE(flag.why.empty()) << flag.names;
    for (std::string_view name : text::fields(flag.names)) EXPECT_TRUE(names.insert(name).second) << name;
    if (flag.action == GoFlagAction::passes && flag.takesValue) {
      EXPECT_TRUE(flag.written != nullptr && !flag.values.empty() && !flag.otherwise.empty()) << flag.names;
    }
  }
  for (const char* name : {"ldflags", "buildmode", "cover", "json", "n", "tags", "mod", "p", "x", "v", "a"}) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
}

}  // namespace
}  // namespace tarvane
