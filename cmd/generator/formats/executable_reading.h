#pragma once

// What the readers of executable formats share (elf.cpp, macho.cpp, pe.cpp,
// xcoff.cpp): integers in a file's byte order, the bound on what a header may
// ask to read, and the reader of each format, which executable.cpp picks by
// the file's first bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "cmd/generator/formats/byte_source.h"

namespace tarvane {
struct Executable;
}

namespace tarvane::formats {

// Bounds on what a header may ask to read: far above what any linker writes.
constexpr std::uint64_t kMostHeaderBytes = 1 << 20;

// Integers of `bytes` at `at`, in the file's byte order; zero past the end.
struct Decoder {
  std::string_view bytes;
  bool bigEndian = false;

  std::uint64_t number(std::size_t at, std::size_t width) const {
    if (at > bytes.size() || width > bytes.size() - at) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t index = bigEndian ? at + i : at + width - 1 - i;
      value = value << 8 | static_cast<unsigned char>(bytes[index]);
    }
    return value;
  }
  std::uint32_t u16(std::size_t at) const { return static_cast<std::uint32_t>(number(at, 2)); }
  std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(number(at, 4)); }
  std::uint64_t u64(std::size_t at) const { return number(at, 8); }
};

inline std::string hexNumber(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// A NUL-terminated name of at most `width` bytes at `at`.
inline std::string_view fixedName(std::string_view bytes, std::size_t at, std::size_t width) {
  if (at >= bytes.size()) return {};
  std::string_view name = bytes.substr(at, width);
  return name.substr(0, name.find('\0'));
}

// The readers: `start` holds the file's first 64 bytes (fewer for a shorter
// file), which the caller has matched to the format's magic.
Executable readElf(const ByteSource& file, std::string_view start);
Executable readMachO(const ByteSource& file, std::string_view start);
Executable readPe(const ByteSource& file, std::string_view start);
Executable readXcoff(const ByteSource& file);

}  // namespace tarvane::formats
