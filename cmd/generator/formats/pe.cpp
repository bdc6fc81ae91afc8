// The PE reader: the COFF header's machine, the oldest Windows the optional
// header declares and the section that holds Go's build information.

#include "cmd/generator/formats/executable_reading.h"

#include <optional>
#include <vector>

#include "cmd/generator/formats/executable.h"
#include "cmd/generator/formats/go_build_info.h"
#include "cmd/generator/targets/targets.h"

namespace tarvane::formats {
// PE: the COFF header's machine, and the first writable initialised data
// section, which Go's linker begins with the build information.
Executable readPe(const ByteSource& file, std::string_view start) {
  Executable executable;
  executable.format = Executable::Format::pe;
  const std::uint32_t signatureAt = Decoder{start, false}.u32(0x3c);
  const std::string coff = file.read(signatureAt, 24);
  const Decoder header{coff, false};
  if (coff.size() < 24 || coff.compare(0, 4, std::string_view("PE\0\0", 4)) != 0) {
    executable.format = Executable::Format::unknown;
    executable.problem = "an MZ header without a PE header";
    return executable;
  }
  const std::uint32_t machine = header.u16(4);
  const Architecture* architecture = peArchitecture(machine);
  executable.cpu = architecture != nullptr ? std::string(architecture->goarch) : "PE machine " + hexNumber(machine);
  const std::uint32_t count = header.u16(6);
  const std::string optional = file.read(std::uint64_t{signatureAt} + 24, 52);
  const Decoder optionalHeader{optional, false};
  constexpr std::uint32_t kPe32Plus = 0x20b;
  const std::uint64_t imageBase = optionalHeader.u16(0) == kPe32Plus ? optionalHeader.u64(24) : optionalHeader.u32(28);
  // The subsystem version, at the same place in PE32 and PE32+: Windows
  // refuses to start a program that asks for a later one.
  if (optional.size() >= 52) {
    executable.systemVersion = std::to_string(optionalHeader.u16(48)) + "." + std::to_string(optionalHeader.u16(50));
  }
  const std::uint64_t tableAt = std::uint64_t{signatureAt} + 24 + header.u16(20);
  const std::string table = file.read(tableAt, std::size_t{count} * 40);
  const Decoder sections{table, false};
  constexpr std::uint32_t kWritableData = 0xc0000040;  // initialised data, read, write
  constexpr std::uint32_t kAlign32 = 0x600000;
  std::vector<MemoryRange> memory;
  std::optional<std::uint64_t> data;
  for (std::uint32_t index = 0; index < count; ++index) {
    const std::size_t at = std::size_t{index} * 40;
    const std::uint32_t address = sections.u32(at + 12);
    const std::uint32_t rawSize = sections.u32(at + 16);
    memory.push_back({imageBase + address, sections.u32(at + 20), rawSize});
    if (!data && address != 0 && rawSize != 0 && (sections.u32(at + 36) & ~kAlign32) == kWritableData) {
      data = sections.u32(at + 20);
    }
  }
  if (data) executable.go = readGoBuildInfo(file, *data, memory);
  return executable;
}

}  // namespace tarvane::formats
