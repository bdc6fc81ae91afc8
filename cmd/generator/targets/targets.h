#pragma once

// What tarvane knows of the targets Go builds for, in one table laid out as
// Go keeps its own (internal/platform, and the linker's table of each
// architecture, cmd/link/internal/ARCH/obj.go): a row per operating system,
// a row per architecture, and a row per target only for a fact of the pair.
// The refusals, the portable levels, the readers of what a build makes, the
// checks after it, the recipe's per-target lines, the test fixtures and the
// documents all read it; targets_test.cpp holds it to what the real Go
// toolchains list and write.

#include <cstdint>
#include <string_view>

namespace tarvane {

// The kinds of program Go's linker writes.
enum class ProgramFormat { elf, macho, pe, xcoff, wasm, plan9 };

struct OperatingSystem {
  std::string_view goos;
  ProgramFormat format;
  // ELF: the dynamic loader that Go's linker names as the program's
  // interpreter on every architecture of the system, where Go's runtime
  // calls the system's C library through it; empty: none, a static program.
  std::string_view loader;
  // Whether Go links its programs position-independent by default
  // (internal/platform's DefaultPIE, the newest Go's).
  bool positionIndependent;
  // Why no launcher is built for it; empty: one is, on every architecture
  // Go builds it for with CGO_ENABLED=0.
  std::string_view notBuilt;
};

// A portable level: the build setting that decides which machines of the
// architecture a launcher runs on, at the value each launcher is built with.
struct LevelSetting {
  std::string_view key;    // as go version -m shows it; empty: the architecture has none
  std::string_view value;  // its value for every launcher of the target
  std::string_view why;    // which machines that value runs on, or what Go's runtime needs
  // A lower value that runs wherever the level runs (GO386=softfloat); empty:
  // none.
  std::string_view lower = {};
  // The first Go release that records the setting in a program; 0: every
  // release tarvane builds with.
  int recordedSince = 0;
};

// How each format names an architecture in its headers.
struct MachineNumbers {
  std::uint16_t elf;    // e_machine
  std::uint32_t macho;  // the CPU type; 0: Go writes no Mach-O program for it
  std::uint16_t pe;     // the COFF header's machine; 0: Go writes no PE program for it
};

struct Architecture {
  std::string_view goarch;
  bool wide;       // 64-bit: ELF's class 2, PE32+
  bool bigEndian;  // ELF's data 2
  MachineNumbers machine;
  LevelSetting level;
};

// A fact that belongs to the pair OS/ARCH.
struct TargetFacts {
  std::string_view target;
  // A launcher is built for it, where its system's row says why none is.
  bool built = false;
  // The interpreter Go's linker names for this target, where its system's
  // row names none for all its architectures.
  std::string_view loader = {};
  // A level of its own, over its architecture's.
  LevelSetting level = {};
  // Go 1.droppedBy and later no longer build it (internal/platform); 0:
  // every Go does.
  int droppedBy = 0;
  // Go's linker signs its programs with an ad-hoc code signature.
  bool signedByLinker = false;
};

// GOOS, the format, the loader, position-independent by default, why no
// launcher is built.
inline constexpr OperatingSystem kOperatingSystems[] = {
    {"aix", ProgramFormat::xcoff, "", false, ""},
    {"android", ProgramFormat::elf, "", true,
     "linking needs cgo and the system's own C toolchain, but for android/arm64"},
    {"darwin", ProgramFormat::macho, "", true, ""},
    {"dragonfly", ProgramFormat::elf, "", false, ""},
    {"freebsd", ProgramFormat::elf, "", false, ""},
    {"illumos", ProgramFormat::elf, "/lib/amd64/ld.so.1", false, ""},
    {"ios", ProgramFormat::macho, "", true, "linking needs cgo and the system's own C toolchain"},
    {"js", ProgramFormat::wasm, "", false, "Go has no SIGHUP there, which the launcher passes on to the container"},
    {"linux", ProgramFormat::elf, "", false, ""},
    {"netbsd", ProgramFormat::elf, "", false, ""},
    {"openbsd", ProgramFormat::elf, "/usr/libexec/ld.so", false, ""},
    {"plan9", ProgramFormat::plan9, "", false,
     "Go has no SIGQUIT there, which the launcher passes on to the container"},
    {"solaris", ProgramFormat::elf, "/lib/amd64/ld.so.1", false, ""},
    {"wasip1", ProgramFormat::wasm, "", false,
     "known to Go 1.21 and later: a WebAssembly module under WASI cannot start a program, and a launcher "
     "starts docker"},
    {"windows", ProgramFormat::pe, "", true, ""},
};

// The levels of the architectures below that share one or have a long why.
inline constexpr LevelSetting kArmLevel = {
    "GOARM", "5",
    "ARMv5 and later, the Raspberry Pi Zero among them: Go's own default for a cross build; Linux's arm runtime "
    "starts on a single processor and on several alike"};
inline constexpr LevelSetting kArm64Level = {
    "GOARM64", "v8.0", "every ARMv8 processor (Go 1.23 and later record it)", {}, 23};
inline constexpr LevelSetting kMips32Level = {"GOMIPS", "hardfloat", "MIPS32 with a floating point unit, Go's default",
                                              "softfloat"};
inline constexpr LevelSetting kMips64Level = {"GOMIPS64", "hardfloat",
                                              "MIPS64 with a floating point unit, Go's default", "softfloat"};
inline constexpr LevelSetting kPower64Level = {"GOPPC64", "power8", "POWER8 and later, Go's oldest"};
inline constexpr LevelSetting kRiscv64Level = {
    "GORISCV64", "rva20u64", "every RV64GC processor (Go 1.23 and later record it)", {}, 23};

// GOARCH, 64-bit, big-endian, {ELF, Mach-O, PE}, the level; in the order the
// documents list the levels.
inline constexpr Architecture kArchitectures[] = {
    {"amd64", true, false, {62, 0x01000007, 0x8664}, {"GOAMD64", "v1", "every x86-64 processor"}},
    {"386", false, false, {3, 0, 0x14c}, {"GO386", "sse2", "every x86 processor since the Pentium 4", "softfloat"}},
    {"arm", false, false, {40, 0, 0x1c4}, kArmLevel},
    {"arm64", true, false, {183, 0x0100000c, 0xaa64}, kArm64Level},
    {"loong64", true, false, {258, 0, 0}, {}},
    {"mips", false, true, {8, 0, 0}, kMips32Level},
    {"mipsle", false, false, {8, 0, 0}, kMips32Level},
    {"mips64", true, true, {8, 0, 0}, kMips64Level},
    {"mips64le", true, false, {8, 0, 0}, kMips64Level},
    {"ppc64", true, true, {21, 0, 0}, kPower64Level},
    {"ppc64le", true, false, {21, 0, 0}, kPower64Level},
    {"riscv64", true, false, {243, 0, 0}, kRiscv64Level},
    {"s390x", true, true, {22, 0, 0}, {}},
};

// In the order the documents list the levels of their own.
inline constexpr TargetFacts kTargetFacts[] = {
    {.target = "windows/arm",
     .level = {"GOARM", "7",
               "Go's runtime for windows/arm exits at once, \"Recompile using GOARM=7\", when built for less (runtime "
               "checkgoarm; cmd/dist: windows/arm only works with ARMv7)"},
     .droppedBy = 26},
    {.target = "freebsd/arm",
     .level = {"GOARM", "7",
               "Go's runtime for freebsd/arm exits at once on a machine with more than one processor, \"Recompile "
               "using GOARM=7\", when built for less (runtime checkgoarm); it then needs VFPv3, which a "
               "single-processor ARMv6 board may lack"}},
    {.target = "netbsd/arm",
     .level = {"GOARM", "7",
               "Go's runtime for netbsd/arm exits at once on a machine with more than one processor, \"Recompile "
               "using GOARM=7\", when built for less (runtime checkgoarm)"}},
    {.target = "openbsd/arm",
     .level = {"GOARM", "7",
               "Go's runtime for openbsd/arm exits at once on a machine with more than one processor, \"Recompile "
               "using GOARM=7\", when built for less (runtime checkgoarm)"}},
    {.target = "openbsd/mips64", .droppedBy = 27},
    {.target = "darwin/arm64", .signedByLinker = true},
    {.target = "android/arm64", .built = true, .loader = "/system/bin/linker64"},
};

// The rows of `goos`, `goarch` and the pair `target` (OS/ARCH); null for one
// the table does not hold.
const OperatingSystem* operatingSystemRow(std::string_view goos);
const Architecture* architectureRow(std::string_view goarch);
const TargetFacts* targetRow(std::string_view target);

// The architecture that a program's headers name by these numbers (an ELF
// program also by its class and byte order); null for one Go writes no
// program for.
const Architecture* elfArchitecture(std::uint32_t machine, bool wide, bool bigEndian);
const Architecture* machoArchitecture(std::uint32_t cpu);
const Architecture* peArchitecture(std::uint32_t machine);

// OS and ARCH of `target`; ARCH empty without a "/".
struct TargetName {
  std::string_view os, arch;
};
TargetName splitTarget(std::string_view target);

// Whether a launcher is built for `target`: its system's row says so, or its
// own row does (an architecture the table does not hold still fails in go
// build).
bool launcherBuiltFor(std::string_view target);

// The interpreter Go's linker names in an ELF program of `target`; empty for
// a static program.
std::string_view loaderOf(std::string_view target);

}  // namespace tarvane
