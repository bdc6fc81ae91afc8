#pragma once

// The oldest macOS and Windows that a launcher starts on, by the Go release
// that built it: the version Go's linker writes into a launcher's headers
// (Mach-O's LC_BUILD_VERSION, PE's subsystem version), below which the
// system's loader refuses to start it, and the oldest system that the
// release's notes say Go supports, which may be later. One table: the
// README's is made from it (cmd/generator/documents), and the launchers that
// the tests' Go toolchains build are held to it
// (AfterTheBuildGoTest.EveryListedTargetPassesTheCheckAndDeclaresTheTablesSystems).
// The rows are the Go releases Debian carries (12, 12's backports, 13, 13's
// backports); the headers' versions are those of each release's linker
// (cmd/link/internal/ld/macho.go and pe.go).

#include <optional>
#include <string_view>

namespace tarvane {

struct MinimumSystems {
  int firstMinor;                // Go 1.firstMinor ...
  int lastMinor;                 // ... to 1.lastMinor
  std::string_view darwinAmd64;  // macOS, as the headers of a darwin/amd64 launcher declare it
  std::string_view darwinArm64;  // macOS, for darwin/arm64
  std::string_view windows;      // Windows's version, as a windows launcher's headers declare it
  std::string_view windowsName;  // the release of that version
  std::string_view supported;    // the oldest systems Go supports, from the release notes
};

inline constexpr MinimumSystems kMinimumSystems[] = {
    {19, 19, "10.9", "11.0", "6.1", "Windows 7", "macOS 10.13 High Sierra, Windows 7 and Server 2008 R2"},
    {21, 22, "10.13", "11.0", "6.1", "Windows 7", "macOS 10.15 Catalina, Windows 10 and Server 2016"},
    {23, 24, "11.0", "11.0", "6.1", "Windows 7", "macOS 11 Big Sur, Windows 10 and Server 2016"},
    {25, 26, "12.0", "12.0", "6.1", "Windows 7", "macOS 12 Monterey, Windows 10 and Server 2016"},
    {27, 27, "13.0", "13.0", "10.0", "Windows 10", "macOS 13 Ventura, Windows 10 and Server 2016"},
};

// The row of Go 1.minor; none for a release the table does not hold.
inline std::optional<MinimumSystems> minimumSystems(int minor) {
  for (const MinimumSystems& row : kMinimumSystems) {
    if (row.firstMinor <= minor && minor <= row.lastMinor) return row;
  }
  return std::nullopt;
}

}  // namespace tarvane
