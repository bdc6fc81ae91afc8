// Go's build information blob: its header, the two strings inline (Go 1.18
// on) or through pointers (before), and the module information's lines.

#include "cmd/generator/formats/go_build_info.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace tarvane {
namespace {

// At most this much of the build information's section is read, as Go reads it.
constexpr std::size_t kBuildInfoWindow = 64 * 1024;
constexpr std::size_t kBuildInfoAlign = 16;
constexpr std::size_t kBuildInfoHeader = 32;
// A string of the pointer form longer than this is no Go version or module
// information: far above what any build writes.
constexpr std::uint64_t kLongestString = 1 << 20;

// A length-prefixed string (uvarint length) at the start of `data`, which
// is advanced past it; nullopt when it does not fit.
std::optional<std::string> decodeString(std::string_view& data) {
  std::uint64_t length = 0;
  std::size_t used = 0;
  for (unsigned shift = 0;; shift += 7) {
    if (used >= data.size() || shift > 63) return std::nullopt;
    const auto byte = static_cast<unsigned char>(data[used++]);
    length |= std::uint64_t{byte & 0x7fu} << shift;
    if ((byte & 0x80u) == 0) break;
  }
  if (length >= data.size() - used) return std::nullopt;
  std::string text(data.substr(used, static_cast<std::size_t>(length)));
  data.remove_prefix(used + static_cast<std::size_t>(length));
  return text;
}

// An integer of `width` bytes at the start of `bytes`.
std::uint64_t pointerAt(std::string_view bytes, std::size_t width, bool bigEndian) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width && i < bytes.size(); ++i) {
    const std::size_t index = bigEndian ? i : width - 1 - i;
    value = value << 8 | static_cast<unsigned char>(bytes[index]);
  }
  return value;
}

// Up to `length` bytes of the program's memory at `address`, within the one
// range that holds its first byte, as Go's ReadData reads them.
std::string readMemory(const ByteSource& file, std::span<const MemoryRange> memory, std::uint64_t address,
                       std::uint64_t length) {
  for (const MemoryRange& range : memory) {
    if (range.size == 0 || address < range.address || address - range.address >= range.size) continue;
    const std::uint64_t available = range.size - (address - range.address);
    return file.read(range.offset + (address - range.address),
                     static_cast<std::size_t>(std::min({length, available, kLongestString})));
  }
  return {};
}

// The Go string (a pointer and a length, each `width` bytes) at `address`.
std::string readGoString(const ByteSource& file, std::span<const MemoryRange> memory, std::uint64_t address,
                         std::size_t width, bool bigEndian) {
  const std::string header = readMemory(file, memory, address, 2 * width);
  if (header.size() < 2 * width) return {};
  const std::uint64_t data = pointerAt(header, width, bigEndian);
  const std::uint64_t length = pointerAt(std::string_view(header).substr(width), width, bigEndian);
  if (length > kLongestString) return {};
  std::string text = readMemory(file, memory, data, length);
  return text.size() == length ? text : std::string();
}

// The lines of `go version -m` from the module information Go embeds.
GoBuildInfo parseModuleInfo(std::string goVersion, std::string_view info) {
  GoBuildInfo build;
  build.goVersion = std::move(goVersion);
  while (!info.empty()) {
    const std::size_t end = info.find('\n');
    std::string_view line = info.substr(0, end);
    info = end == std::string_view::npos ? std::string_view() : info.substr(end + 1);
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view kind = line.substr(0, tab);
    const std::string_view rest = line.substr(tab + 1);
    if (kind == "path") {
      build.path = std::string(rest);
    } else if (kind == "mod") {
      build.module = std::string(rest.substr(0, rest.find('\t')));
    } else if (kind == "build") {
      const std::size_t equals = rest.find('=');
      if (equals == std::string_view::npos) continue;
      build.settings.emplace_back(std::string(rest.substr(0, equals)), std::string(rest.substr(equals + 1)));
    }
  }
  return build;
}

}  // namespace

// Like Go, past the section's end: the strings may end exactly where it
// ends, and a string is taken only with a byte after it.
std::optional<GoBuildInfo> readGoBuildInfo(const ByteSource& file, std::uint64_t offset,
                                           std::span<const MemoryRange> memory) {
  const std::string window = file.read(offset, kBuildInfoWindow);
  std::string_view data(window);
  std::size_t at = 0;
  for (;; at += kBuildInfoAlign) {
    if (at + kBuildInfoHeader > data.size()) return std::nullopt;
    if (data.substr(at, kGoBuildInfoMagic.size()) == kGoBuildInfoMagic) break;
  }
  const auto pointerSize = static_cast<unsigned char>(data[at + 14]);
  const auto flags = static_cast<unsigned char>(data[at + 15]);
  std::optional<std::string> version, module;
  // Flag 2: the version and module strings follow the header inline (Go
  // 1.18 on); before, the header held pointers into the program's memory,
  // big-endian when any flag is set.
  const bool pointerForm = (flags & 2u) == 0;
  if (!pointerForm) {
    data.remove_prefix(at + kBuildInfoHeader);
    version = decodeString(data);
    module = decodeString(data);
  } else if (pointerSize == 4 || pointerSize == 8) {
    const std::string_view pointers = data.substr(at + 16);
    const bool bigEndian = flags != 0;
    version = readGoString(file, memory, pointerAt(pointers, pointerSize, bigEndian), pointerSize, bigEndian);
    module = readGoString(file, memory, pointerAt(pointers.substr(pointerSize), pointerSize, bigEndian), pointerSize,
                          bigEndian);
  }
  if (!version || version->empty() || !module) return std::nullopt;
  // The module information is framed by 16 bytes on each side.
  std::string_view info;
  if (module->size() >= 33 && (*module)[module->size() - 17] == '\n') {
    info = std::string_view(*module).substr(16, module->size() - 32);
  }
  GoBuildInfo build = parseModuleInfo(std::move(*version), info);
  build.pointerForm = pointerForm;
  return build;
}

std::optional<std::string> GoBuildInfo::setting(std::string_view key) const {
  for (const auto& [name, value] : settings) {
    if (name == key) return value;
  }
  return std::nullopt;
}

}  // namespace tarvane
