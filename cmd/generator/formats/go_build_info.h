#pragma once

// Go's build information in a program: the blob that Go's linker writes at
// the start of one section (executable.h finds the section), read as Go's
// debug/buildinfo reads it, in either of its forms: the strings inline after
// the header (Go 1.18 and later), or two pointers into the program's memory
// (before), which the program's memory map turns into file offsets.

#include <cstdint>
#include <optional>
#include <span>

#include "cmd/generator/formats/executable.h"

namespace tarvane {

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
