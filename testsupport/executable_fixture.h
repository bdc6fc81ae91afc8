#pragma once

// Small executables made by hand for the tests: the headers of an ELF,
// Mach-O or PE program, one section holding Go's build information as Go's
// linker writes it (Go 1.18 and later, or for an ELF the pointer form of
// older Go), a Go build ID whose content ID is the hash of the bytes as go
// build computes it (in an ELF note, or at the start of the text), and for a
// Mach-O an ad-hoc code signature over the file. They
// run nowhere; they are what tarvane's check after make reads
// (cmd/generator/formats/executable.h), so a make stand-in can write launchers that
// pass it, and the check's tests can write every way of failing it.
// Standard C++ only: the Windows make stand-in uses it too.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvane::testing {

using BuildSettings = std::vector<std::pair<std::string, std::string>>;

struct FixtureExecutable {
  std::string format;  // "ELF", "Mach-O" or "PE"
  std::string arch;    // a GOARCH: the CPU of the headers
  // The module information of the build information (fixtureModuleInfo);
  // absent: no build information at all.
  std::optional<std::string> moduleInfo;
  bool sign = false;  // Mach-O: an ad-hoc code signature, as Go's linker signs darwin/arm64
  // ELF: a program interpreter (PT_INTERP) and a dynamic section
  // (PT_DYNAMIC), as a program linked with -buildmode=pie has; empty: none.
  std::string interpreter = {};
  // ELF: the build information in the form of Go before 1.18, pointers to
  // the version (this one) and the module information; empty: the inline
  // form of go1.19.8.
  std::string pointerFormVersion = {};
  // Zero bytes after the build information: a launcher as large as one that
  // carries an image.
  std::size_t padding = 0;
  // The oldest version of its system it declares. Mach-O: a load command
  // LC_BUILD_VERSION (0x32, for macOS) or LC_VERSION_MIN_MACOSX (0x24) with
  // the version packed as Mach-O packs it (10.9 is 0x000a0900); none for 0.
  // PE: the subsystem version, major << 16 | minor.
  std::uint32_t systemVersionCommand = 0;
  std::uint32_t systemVersion = 0;
  // A Go build ID, its content ID matching the bytes; false: none.
  bool buildId = true;
  // Mach-O: where the section __text, which begins with the build ID,
  // starts in the file; 0: right after the load commands. Beyond the first
  // 32 KiB, only the section tells where the ID is.
  std::size_t textOffset = 0;
};

// The build ID of a fixture before its content ID is written: the action
// ID, the main package's build ID, and the action ID again in place of the
// content ID, as go build links a program.
inline constexpr char kFixtureBuildIdPlaceholder[] =
    "fixture-action-id-01/fixture-main-action1/fixture-main-content/fixture-action-id-01";

// The bytes of the executable.
std::string fixtureExecutable(const FixtureExecutable& executable);

// The build settings Go records for a launcher of `target` (OS/ARCH) that
// the recipe builds: -compiler=gc, -trimpath=true, CGO_ENABLED=0, GOARCH,
// GOOS, and the target's portable level where Go records one
// (cmd/generator/targets/portable_levels.h).
BuildSettings launcherSettings(std::string_view target);

// The module information Go embeds for the main package of `module`, with
// `settings` as its "build" lines.
std::string fixtureModuleInfo(std::string_view module, const BuildSettings& settings);

// Where the section `name` of the PE program `file` ends in the file (its
// raw data's offset and size); 0 when it has none of that name. For tests
// that cut a real program short.
std::size_t peSectionEnd(std::string_view file, std::string_view name);

// A launcher for `target` of `module` that the check after make accepts; or
// one with other build settings.
std::string fixtureLauncher(std::string_view target, std::string_view module);
std::string fixtureLauncher(std::string_view target, std::string_view module, const BuildSettings& settings);

}  // namespace tarvane::testing
