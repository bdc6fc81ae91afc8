// What the builder's Go says of itself, and where its GOFLAGS came from:
// the reading of its answer, and the question to the real Go 1.19 and the
// newest Go, with a private environment file written by their own
// `go env -w`.

#include "cmd/generator/environment/builders_go.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/process/process.h"
#include "testsupport/go_env.h"
#include "testsupport/runner.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane {
namespace {

using testing::RunOptions;
using testing::ScopedVariable;
using testing::TempDir;

TEST(BuildersGo, TheVersionIsGosOwnNumber) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"go1.19.8", 19},       {"go1.27.4", 27},   {"go1.21rc2", 21},       {"devel go1.28-4a5c1d9 Tue", 28},
      {"go1.", std::nullopt}, {"", std::nullopt}, {"gccgo", std::nullopt}, {"go1.123456", std::nullopt},
  };
  for (const auto& [version, minor] : cases) EXPECT_EQ(goMinorVersion(version), minor) << version;
}

TEST(BuildersGo, TheAnswerIsReadAsJson) {
  BuildersGo go;
  ASSERT_TRUE(readGoAnswer(R"({"GOENV": "/h/.config/go/env", "GOEXPERIMENT": "", "GOFLAGS": "-mod=mod 'x y'",
                               "GOROOT": "/usr/lib/go-1.19", "GOVERSION": "go1.19.8"})",
                           &go)
                  .ok());
  EXPECT_TRUE(go.asked);
  EXPECT_EQ(go.goflags, "-mod=mod 'x y'");
  EXPECT_EQ(go.file, "/h/.config/go/env");
  EXPECT_EQ(go.version, "go1.19.8");
  EXPECT_EQ(go.root, "/usr/lib/go-1.19");
  EXPECT_EQ(readGoAnswer("go: unknown GOEXPERIMENT x", &go).text(),
            "go env's answer is not JSON: \"go: unknown GOEXPERIMENT x\"");
}

// Each Go, asked as a run asks it, tells the GOFLAGS of the environment, or
// when that is empty, of the file its own `go env -w` wrote, and the run
// names the source.
TEST(BuildersGo, TheRealGoSaysWhatGoflagsItUsesAndTheRunNamesWhereItCameFrom) {
  if (!testing::onPath("go")) MISSING_REAL_PART("go");
  const std::string newest = testing::newestGoBinDirectory();
  if (newest.empty()) MISSING_REAL_PART("the newest Go (bash scripts/debian-go.sh build/newest-go)");
  const TempDir directory("builders-go");
  const std::string file = directory / "env";
  const std::string path = process::lookupEnvironment("PATH").value_or("/usr/bin:/bin");
  for (const std::string& goPath : {path, newest + ":" + path}) {
    SCOPED_TRACE(goPath.substr(0, goPath.find(':')));
    ScopedVariable searchPath("PATH", goPath);
    RunOptions write;
    write.environment = {{"GOENV", file}, {"GOFLAGS", std::nullopt}, {"GOTOOLCHAIN", "local"}};
    const testing::RunResult written = testing::runProgram({"go", "env", "-w", "GOFLAGS=-mod=mod -cover"}, write);
    ASSERT_EQ(written.status, 0) << written.err;

    BuildersGo go;
    const std::map<std::string, std::optional<std::string>> fromFile = {
        {"GOENV", file}, {"GOFLAGS", ""}, {"GOTOOLCHAIN", "local"}, {"GOTELEMETRY", "off"}};
    ASSERT_TRUE(askBuildersGo(fromFile, directory.path(), &go).ok());
    EXPECT_TRUE(go.asked);
    EXPECT_EQ(go.goflags, "-mod=mod -cover");
    EXPECT_EQ(go.file, file);
    EXPECT_TRUE(go.version.starts_with("go1.")) << go.version;
    EXPECT_EQ(goSettingSource(go, "GOFLAGS", ""), "Go's environment file \"" + file + "\" (go env -w)");

    auto fromEnvironment = fromFile;
    fromEnvironment["GOFLAGS"] = "-x";
    ASSERT_TRUE(askBuildersGo(fromEnvironment, "", &go).ok());
    EXPECT_EQ(go.goflags, "-x");
    EXPECT_EQ(goSettingSource(go, "GOFLAGS", "-x"), "the environment");
    // Set by no file: Go's own.
    EXPECT_EQ(goSettingSource(go, "GOEXPERIMENT", std::nullopt), "the Go toolchain's own default");
  }
  // No go on the search path: nothing asked, and the run goes on.
  ScopedVariable searchPath("PATH", directory.path());
  BuildersGo go;
  EXPECT_TRUE(askBuildersGo({}, "", &go).ok());
  EXPECT_FALSE(go.asked);
}

}  // namespace
}  // namespace tarvane
