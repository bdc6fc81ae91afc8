// The table of targets against the real Go toolchains, Debian 12's Go 1.19
// and the newest Go that Debian carries: every system and architecture they
// list has its row, each target's row names a target they list, and the
// program each writes for a target with a row of its own, or of a system
// whose runtime needs its loader, is what the table says and passes the
// check after the build. Then what the table says of single targets.

#include "cmd/generator/targets/targets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cmd/generator/after_build/launcher_rules.h"
#include "cmd/generator/formats/executable.h"
#include "cmd/generator/refusals/target_rules.h"
#include "cmd/generator/targets/portable_levels.h"
#include "testsupport/go_env.h"
#include "testsupport/runner.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

const std::string kModule = "example.com/hello";

class TargetsGoTest : public ::testing::TestWithParam<GoToolchain> {
 protected:
  void SetUp() override {
    if (!onPath("go")) MISSING_REAL_PART("go");
    const auto go = goToolchainEnvironment(GetParam());
    if (!go) MISSING_REAL_PART(missingGoToolchain());
    options_.environment = goOfflineEnvironment();
    for (const auto& [name, value] : *go) options_.environment[name] = value;
    const RunResult listed = runProgram({"go", "tool", "dist", "list"}, options_);
    ASSERT_EQ(listed.status, 0) << listed.err;
    for (const std::string& target : lines(listed.out)) listed_.insert(target);
    const RunResult version = runProgram({"go", "env", "GOVERSION"}, options_);
    ASSERT_EQ(version.status, 0) << version.err;
    minor_ = std::atoi(version.out.c_str() + 4);  // go1.N...
    ASSERT_GE(minor_, 19) << version.out;
  }

  // The program this Go writes for `target` as the recipe builds a
  // launcher, with the target's portable level; empty when it fails.
  std::string program(const TempDir& directory, const std::string& target) const {
    writeFile(directory / "go.mod", "module " + kModule + "\n\ngo 1.18\n");
    writeFile(directory / "main.go", "package main\n\nfunc main() {}\n");
    RunOptions options = options_;
    options.directory = directory.path();
    const TargetName name = splitTarget(target);
    options.environment["GOOS"] = std::string(name.os);
    options.environment["GOARCH"] = std::string(name.arch);
    if (const std::optional<PortableLevel> level = portableLevel(name.os, name.arch)) {
      options.environment[std::string(level->key)] = std::string(level->value);
    }
    const std::string output = directory / "program";
    const RunResult build = runProgram({"go", "build", "-trimpath", "-buildvcs=false", "-o", output, "."}, options);
    EXPECT_EQ(build.status, 0) << target << ": " << build.out << build.err;
    return build.status == 0 ? readFile(output) : "";
  }

  RunOptions options_;
  std::set<std::string> listed_;
  int minor_ = 0;
};
INSTANTIATE_TEST_SUITE_P(MachineGo, TargetsGoTest, ::testing::Values(GoToolchain::machine));
INSTANTIATE_TEST_SUITE_P(NewestGo, TargetsGoTest, ::testing::Values(GoToolchain::newest));

TEST_P(TargetsGoTest, EverySystemAndArchitectureGoListsHasItsRow) {
  for (const std::string& target : listed_) {
    const TargetName name = splitTarget(target);
    EXPECT_NE(operatingSystemRow(name.os), nullptr) << target << ": its system has no row";
    // The readers name the CPU of every launcher by its row.
    if (launcherBuiltFor(target)) {
      EXPECT_NE(architectureRow(name.arch), nullptr) << target;
    }
  }
  for (const TargetFacts& own : kTargetFacts) {
    const bool dropped = own.droppedBy != 0 && minor_ >= own.droppedBy;
    EXPECT_NE(listed_.contains(std::string(own.target)), dropped) << own.target << ", Go 1." << minor_;
  }
}

std::string formatNameOf(ProgramFormat format) {
  switch (format) {
    case ProgramFormat::elf: return "ELF";
    case ProgramFormat::macho: return "Mach-O";
    case ProgramFormat::pe: return "PE";
    case ProgramFormat::xcoff: return "XCOFF";
    case ProgramFormat::wasm:
    case ProgramFormat::plan9: break;
  }
  return "";
}

// The targets with a row of their own that a launcher is built for, and the
// amd64 target of each system whose runtime needs its loader.
std::vector<std::string> targetsWithFactsOfTheirOwn() {
  std::vector<std::string> targets;
  for (const TargetFacts& own : kTargetFacts) {
    if (launcherBuiltFor(own.target)) targets.emplace_back(own.target);
  }
  for (const OperatingSystem& system : kOperatingSystems) {
    if (!system.loader.empty()) targets.push_back(std::string(system.goos) + "/amd64");
  }
  return targets;
}

TEST_P(TargetsGoTest, WhatGoWritesForATargetWithFactsOfItsOwnIsWhatTheTableSays) {
  const TempDir directory("targets");
  std::size_t read = 0;
  for (const std::string& target : targetsWithFactsOfTheirOwn()) {
    if (!listed_.contains(target)) continue;  // a target this Go dropped
    const std::string bytes = program(directory, target);
    if (bytes.empty()) continue;
    ++read;
    const Executable executable = readExecutable(StringBytes(bytes));
    const TargetName name = splitTarget(target);
    const OperatingSystem& system = *operatingSystemRow(name.os);
    EXPECT_EQ(formatName(executable.format), formatNameOf(system.format)) << target;
    EXPECT_EQ(executable.cpu, name.arch) << target;
    const TargetFacts* own = targetRow(target);
    EXPECT_EQ(executable.codeSignature.has_value(), own != nullptr && own->signedByLinker) << target;
    // An ELF names the loader of its row, or is static (openbsd/mips64 is,
    // where the rest of openbsd needs ld.so).
    const std::string_view loader = loaderOf(target);
    const bool ownLoader = (own != nullptr && !own->loader.empty()) || target == std::string(name.os) + "/amd64";
    if (!executable.interpreter.empty() || ownLoader) {
      EXPECT_EQ(executable.interpreter, loader) << target;
    }
    if (system.positionIndependent && system.format == ProgramFormat::elf) {
      EXPECT_TRUE(executable.dynamicSection) << target << ": position-independent, relocated by its loader";
    }
    EXPECT_EQ(launcherMismatch(StringBytes(bytes), target, kModule), "") << target;
  }
  EXPECT_GE(read, 6u);
}

// What the table says a launcher of a target is: built or refused, and the
// loader the checks after the build allow for it.
TEST(Targets, WhatALauncherOfATargetIs) {
  struct Case {
    const char* target;
    bool built;
    const char* loader;
  } cases[] = {
      {"linux/amd64", true, ""},
      {"linux/s390x", true, ""},
      {"darwin/arm64", true, ""},
      {"windows/arm", true, ""},
      {"openbsd/arm64", true, "/usr/libexec/ld.so"},
      {"solaris/amd64", true, "/lib/amd64/ld.so.1"},
      {"illumos/amd64", true, "/lib/amd64/ld.so.1"},
      {"android/arm64", true, "/system/bin/linker64"},
      {"android/386", false, ""},
      {"ios/arm64", false, ""},
      {"js/wasm", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(launcherBuiltFor(c.target), c.built) << c.target;
    EXPECT_EQ(launcherTargetProblem(c.target).empty(), c.built) << c.target;
    EXPECT_EQ(loaderOf(c.target), c.loader) << c.target;
  }
}

}  // namespace
}  // namespace tarvane::testing
