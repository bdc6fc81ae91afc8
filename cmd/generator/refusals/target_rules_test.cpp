// The grammar of a target and the systems a launcher is built for.

#include "cmd/generator/refusals/target_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "cmd/generator/record/generator.h"

namespace tarvane {
namespace {

// Pins the target rules from the bare text to the finished refusal. isTarget is tried on the
// grammar alone, launcherTargetProblem and targetGoDroppedProblem on single targets and version
// strings, and only the last test fills in a Generator, to see how refuseTargets puts the option
// and the target around a reason. Messages are compared whole, so a changed word in one fails
// here.
TEST(Target, OsSlashArchOfLowercaseLettersAndDigits) {
  for (const char* target :
       {"linux/amd64", "darwin/arm64", "windows/amd64", "linux/386", "linux/ppc64le", "js/wasm", "plan9/arm"}) {
    EXPECT_TRUE(isTarget(target)) << target;
  }
  // Near misses: an empty side, a missing or third part, an uppercase letter, a space, an
  // underscore, and a comma-joined list, which has to be split before it gets here.
  for (const char* target :
       {"", "linux", "linux/", "/amd64", "/", "linux/amd64/x", "linux//amd64", "Linux/amd64", "linux/AMD64",
        "linux /amd64", "linux/amd64 ", "linux-amd64", "linux/arm_64", "linux/amd64,darwin/arm64"}) {
    EXPECT_FALSE(isTarget(target)) << target;
  }
}

TEST(Target, ALauncherIsBuiltForTheSystemsItsSourceBuildsFor) {
  for (const char* target :
       {"linux/amd64", "darwin/arm64", "windows/amd64", "darwin/amd64", "linux/386", "linux/arm", "linux/arm64",
        "linux/riscv64", "linux/ppc64le", "linux/s390x", "freebsd/amd64", "linux/nosucharch"}) {
    EXPECT_EQ(launcherTargetProblem(target), "") << target;
  }
  // The same list ends each refusal below, and the js/wasm case of the last test spells it out
  // again, so a system added or dropped must be changed in both places.
  const std::string systems =
      "; it is built for aix, darwin, dragonfly, freebsd, illumos, linux, netbsd, openbsd, solaris, windows";
  // The second text is the system with its reason in parentheses. A system without a known reason,
  // like nosuchos, goes from its name straight to the list.
  const std::pair<const char*, std::string> cases[] = {
      {"js/wasm", "js (Go has no SIGHUP there, which the launcher passes on to the container)"},
      {"plan9/amd64", "plan9 (Go has no SIGQUIT there, which the launcher passes on to the container)"},
      {"ios/arm64", "ios (linking needs cgo and the system's own C toolchain)"},
      {"android/386", "android (linking needs cgo and the system's own C toolchain, but for android/arm64)"},
      {"wasip1/wasm",
       "wasip1 (known to Go 1.21 and later: a WebAssembly module under WASI cannot start a program, and a launcher "
       "starts docker)"},
      {"nosuchos/amd64", "nosuchos"},
  };
  for (const auto& [target, os] : cases) {
    EXPECT_EQ(launcherTargetProblem(target), "a launcher cannot be built for " + os + systems);
  }
}

// Go 1.26 removed windows/arm from its ports, Go 1.27 openbsd/mips64; an
// older Go, or one whose version is not known, still builds them.
TEST(Target, ATargetTheBuildersGoNoLongerBuildsIsRefusedNamingItsVersion) {
  EXPECT_EQ(targetGoDroppedProblem("windows/arm", "go1.26.11"),
            "the builder's Go, go1.26.11, no longer builds it: Go 1.26 and later do not");
  // The release is found inside a development version too: go1.28 is past the 1.27 bound, and the
  // message still quotes the version string whole.
  EXPECT_EQ(targetGoDroppedProblem("openbsd/mips64", "devel go1.28-4a5c1d9"),
            "the builder's Go, devel go1.28-4a5c1d9, no longer builds it: Go 1.27 and later do not");
  for (const char* version : {"go1.25.12", "go1.19.8", ""})
    EXPECT_EQ(targetGoDroppedProblem("windows/arm", version), "");
  // The bound belongs to the whole target: go1.26 is refused for windows/arm but not for
  // openbsd/mips64, and go1.27 still takes windows/arm64.
  EXPECT_EQ(targetGoDroppedProblem("openbsd/mips64", "go1.26.11"), "");
  EXPECT_EQ(targetGoDroppedProblem("windows/arm64", "go1.27.4"), "");
}

TEST(Target, TheRefusalNamesTheOptionAndTheTarget) {
  const std::pair<std::string, std::string> cases[] = {
      {"",
       "--target \"\" cannot be used: a target is OS/ARCH, both of lowercase letters and digits, such as "
       "\"linux/amd64\""},
      {"linux/amd64/x",
       "--target \"linux/amd64/x\" cannot be used: a target is OS/ARCH, both of lowercase letters and digits, such as "
       "\"linux/amd64\""},
      {"js/wasm",
       "--target \"js/wasm\" cannot be used: a launcher cannot be built for js (Go has no SIGHUP there, which the "
       "launcher passes on to the container); it is built for aix, darwin, dragonfly, freebsd, illumos, linux, netbsd, "
       "openbsd, solaris, windows"},
  };
  for (const auto& [target, want] : cases) {
    Generator g;
    // The usable target stands first, so the error shows that the check goes on past it and names
    // the one at fault.
    g.Targets = TextList::of({"linux/amd64", target});
    const Error error = refuseTargets(g);
    EXPECT_EQ(error.text(), want);
    EXPECT_FALSE(error.exitStatus().has_value());
  }
}

}  // namespace
}  // namespace tarvane
