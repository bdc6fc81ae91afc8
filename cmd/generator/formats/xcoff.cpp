// The XCOFF reader (64-bit, big-endian, AIX).

#include "cmd/generator/formats/executable_reading.h"

#include <optional>
#include <vector>

#include "cmd/generator/formats/executable.h"
#include "cmd/generator/formats/go_build_info.h"

namespace tarvane::formats {
// XCOFF (64-bit, big-endian, AIX): Go puts the build information at the
// start of the data section.
Executable readXcoff(const ByteSource& file) {
  Executable executable;
  executable.format = Executable::Format::xcoff;
  executable.cpu = "ppc64";
  const std::string header = file.read(0, 24);
  const Decoder decode{header, true};
  const std::uint32_t count = decode.u16(2);
  const std::string table = file.read(24 + decode.u16(16), std::size_t{count} * 72);
  const Decoder sections{table, true};
  constexpr std::uint32_t kData = 0x40;  // STYP_DATA
  std::vector<MemoryRange> memory;
  std::optional<std::uint64_t> data;
  for (std::uint32_t index = 0; index < count; ++index) {
    const std::size_t at = std::size_t{index} * 72;
    memory.push_back({sections.u64(at + 16), sections.u64(at + 32), sections.u64(at + 24)});
    if (!data && (sections.u32(at + 64) & 0xffff) == kData) data = sections.u64(at + 32);
  }
  if (data) executable.go = readGoBuildInfo(file, *data, memory);
  return executable;
}

}  // namespace tarvane::formats
