// The Mach-O reader: the CPU type and the load commands of a 64-bit
// program: where Go's build information and build ID lie, the bytes that
// Go's content ID leaves out, and the oldest macOS it declares.

#include "cmd/generator/formats/executable_reading.h"

#include <optional>
#include <vector>

#include "cmd/generator/formats/executable.h"
#include "cmd/generator/formats/go_build_info.h"
#include "cmd/generator/targets/targets.h"

namespace tarvane::formats {
namespace {

// A version as Mach-O packs it, X.Y.Z in 16, 8 and 8 bits: "10.9", "13.0",
// the third part only when it is not zero.
std::string macosVersion(std::uint32_t packed) {
  std::string text = std::to_string(packed >> 16) + "." + std::to_string(packed >> 8 & 0xff);
  if ((packed & 0xff) != 0) text += "." + std::to_string(packed & 0xff);
  return text;
}

}  // namespace

// Mach-O (64-bit, little-endian): the CPU type and the load commands, where
// the section __go_buildinfo lies, or else the first writable segment; the
// section __text, the code signature and the UUID.
Executable readMachO(const ByteSource& file, std::string_view start) {
  Executable executable;
  executable.format = Executable::Format::macho;
  const Decoder head{start, false};
  const std::uint32_t cpuType = head.u32(4);
  const Architecture* architecture = machoArchitecture(cpuType);
  executable.cpu =
      architecture != nullptr ? std::string(architecture->goarch) : "Mach-O CPU type " + hexNumber(cpuType);
  if (head.u32(0) != 0xfeedfacf) {
    executable.cpu += " (32-bit)";
    return executable;
  }
  const std::uint32_t commandCount = head.u32(16);
  const std::uint32_t commandBytes = head.u32(20);
  if (commandBytes > kMostHeaderBytes) {
    executable.problem = "load commands of " + std::to_string(commandBytes) + " bytes";
    return executable;
  }
  const std::string area = file.read(32, commandBytes);
  const Decoder commands{area, false};
  std::optional<std::uint64_t> section, segment;  // file offsets
  std::vector<MemoryRange> memory;
  std::size_t at = 0;
  for (std::uint32_t index = 0; index < commandCount; ++index) {
    const std::uint32_t kind = commands.u32(at);
    const std::uint32_t size = commands.u32(at + 4);
    if (size < 8 || at + size > area.size()) {
      executable.problem = "load command " + std::to_string(index) + " is malformed";
      return executable;
    }
    constexpr std::uint32_t kSegment64 = 0x19, kUuid = 0x1b, kCodeSignature = 0x1d;
    constexpr std::uint32_t kReadWrite = 3;
    constexpr std::uint32_t kVersionMinMacos = 0x24;  // version at 8
    constexpr std::uint32_t kBuildVersion = 0x32;     // platform at 8, the oldest OS at 12
    constexpr std::uint32_t kPlatformMacos = 1;
    if (kind == kVersionMinMacos && size >= 16) executable.systemVersion = macosVersion(commands.u32(at + 8));
    if (kind == kBuildVersion && size >= 24 && commands.u32(at + 8) == kPlatformMacos) {
      executable.systemVersion = macosVersion(commands.u32(at + 12));
    }
    if (kind == kUuid && !executable.hostBuildId) executable.hostBuildId = FileRange{32 + at + 8, size - 8};
    if (kind == kCodeSignature && size >= 16 && !executable.codeSignature) {
      executable.codeSignature = FileRange{commands.u32(at + 8), commands.u32(at + 12)};
    }
    if (kind == kSegment64 && size >= 72) {
      const std::uint64_t address = commands.u64(at + 24);
      const std::uint64_t fileOffset = commands.u64(at + 40);
      const std::uint64_t fileSize = commands.u64(at + 48);
      // Go's reader takes no address from the segment that maps page zero.
      if (fixedName(area, at + 8, 16) != "__PAGEZERO") memory.push_back({address, fileOffset, fileSize});
      if (!segment && address != 0 && fileSize != 0 && commands.u32(at + 56) == kReadWrite &&
          commands.u32(at + 60) == kReadWrite) {
        segment = fileOffset;
      }
      const std::uint32_t sectionCount = commands.u32(at + 64);
      for (std::uint32_t s = 0; s < sectionCount && 72 + std::size_t{s + 1} * 80 <= size; ++s) {
        const std::size_t entry = at + 72 + std::size_t{s} * 80;
        const std::string_view name = fixedName(area, entry, 16);
        if (!section && name == "__go_buildinfo") section = commands.u32(entry + 48);
        if (!executable.textSection && name == "__text") {
          executable.textSection = FileRange{commands.u32(entry + 48), commands.u64(entry + 40)};
        }
      }
    }
    at += size;
  }
  if (const auto& place = section ? section : segment) executable.go = readGoBuildInfo(file, *place, memory);
  return executable;
}

}  // namespace tarvane::formats
