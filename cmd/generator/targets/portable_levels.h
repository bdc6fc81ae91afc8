#pragma once

// The portable level of every target: the build setting that decides which
// machines of its architecture a launcher runs on (GOAMD64, GOARM, ...), at
// the value each launcher of the target is built with. One table, which the
// check after the build reads (after_build/launcher_rules.h), the recipe follows with
// its target-specific GOARM (cmd/templates/Makefile.tmpl, held to the table
// by portable_levels_test.cpp) and make's environment sets for every other
// target (make_environment.cpp).

#include <optional>
#include <string_view>

namespace tarvane {

struct PortableLevel {
  // "*/arm": every system of the architecture, but a target that has a row
  // of its own; "windows/arm": that target alone.
  std::string_view target;
  std::string_view key;    // the build setting, as go version -m shows it
  std::string_view value;  // its value for every launcher of the target
  std::string_view why;    // why that value: which machines it runs on, or what Go's runtime needs
};

inline constexpr PortableLevel kPortableLevels[] = {
    {"*/amd64", "GOAMD64", "v1", "every x86-64 processor"},
    {"*/386", "GO386", "sse2", "every x86 processor since the Pentium 4"},
    {"*/arm", "GOARM", "5",
     "ARMv5 and later, the Raspberry Pi Zero among them: Go's own default for a cross build; Linux's arm runtime "
     "starts on a single processor and on several alike"},
    {"windows/arm", "GOARM", "7",
     "Go's runtime for windows/arm exits at once, \"Recompile using GOARM=7\", when built for less (runtime "
     "checkgoarm; cmd/dist: windows/arm only works with ARMv7)"},
    {"freebsd/arm", "GOARM", "7",
     "Go's runtime for freebsd/arm exits at once on a machine with more than one processor, \"Recompile using "
     "GOARM=7\", when built for less (runtime checkgoarm); it then needs VFPv3, which a single-processor ARMv6 "
     "board may lack"},
    {"netbsd/arm", "GOARM", "7",
     "Go's runtime for netbsd/arm exits at once on a machine with more than one processor, \"Recompile using "
     "GOARM=7\", when built for less (runtime checkgoarm)"},
    {"openbsd/arm", "GOARM", "7",
     "Go's runtime for openbsd/arm exits at once on a machine with more than one processor, \"Recompile using "
     "GOARM=7\", when built for less (runtime checkgoarm)"},
    {"*/arm64", "GOARM64", "v8.0", "every ARMv8 processor (Go 1.23 and later record it)"},
    {"*/mips", "GOMIPS", "hardfloat", "MIPS32 with a floating point unit, Go's default"},
    {"*/mipsle", "GOMIPS", "hardfloat", "MIPS32 with a floating point unit, Go's default"},
    {"*/mips64", "GOMIPS64", "hardfloat", "MIPS64 with a floating point unit, Go's default"},
    {"*/mips64le", "GOMIPS64", "hardfloat", "MIPS64 with a floating point unit, Go's default"},
    {"*/ppc64", "GOPPC64", "power8", "POWER8 and later, Go's oldest"},
    {"*/ppc64le", "GOPPC64", "power8", "POWER8 and later, Go's oldest"},
    {"*/riscv64", "GORISCV64", "rva20u64", "every RV64GC processor (Go 1.23 and later record it)"},
};

// The level a launcher for OS/ARCH is built with: the target's own row,
// else its architecture's; none for an architecture without a level
// (s390x, loong64).
std::optional<PortableLevel> portableLevel(std::string_view os, std::string_view arch);

// Whether a program of ARCH built with `value` of `level`'s key runs on
// every machine that one built at `level` runs on: the level itself, or a
// lower one of an architecture's row (GO386=softfloat, GOMIPS=softfloat).
// GOARM may carry the floating point mode ("5,softfloat"). A target's own
// row takes its value alone: its runtime refuses a lower one.
bool runsWhereTheLevelRuns(const PortableLevel& level, std::string_view arch, std::string_view value);

}  // namespace tarvane
