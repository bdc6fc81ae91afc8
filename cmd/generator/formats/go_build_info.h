#pragma once

// Go's build information in a program: the blob that Go's linker writes at
// the start of one section (executable.h finds the section), read as Go's
// debug/buildinfo reads it, in either of its forms: the strings inline after
// the header (Go 1.18 and later), or two pointers into the program's memory
// (before), which the program's memory map turns into file offsets.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/generator/formats/byte_source.h"

namespace tarvane {

// Go's build information, as `go version -m` shows it.
struct GoBuildInfo {
  std::string goVersion;                                      // "go1.19.8"
  std::string path;                                           // the main package's import path
  std::string module;                                         // the main module's path ("mod" line), empty when none
  std::vector<std::pair<std::string, std::string>> settings;  // "build KEY=VALUE" lines, in order
  // Written in the form of Go before 1.18: two pointers into the program's
  // memory (runtime.buildVersion and runtime.modinfo) in place of the
  // strings, and no build settings.
  bool pointerForm = false;

  // The value of the build setting `key`, when present.
  std::optional<std::string> setting(std::string_view key) const;
};

// The bytes of Go's build information magic, "\xff Go buildinf:".
inline constexpr std::string_view kGoBuildInfoMagic{"\xff Go buildinf:", 14};

// A range of the program's memory and where the file holds it.
struct MemoryRange {
  std::uint64_t address = 0;
  std::uint64_t offset = 0;  // in the file
  std::uint64_t size = 0;    // bytes the file holds
};

// The build information in the first 64 KiB from `offset`, where its section
// starts; `memory` maps the pointers of the older form. Absent when there is
// none, or it cannot be read.
std::optional<GoBuildInfo> readGoBuildInfo(const ByteSource& file, std::uint64_t offset,
                                           std::span<const MemoryRange> memory);

}  // namespace tarvane
