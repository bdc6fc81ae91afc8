// The executable reader: ELF, Mach-O, PE and XCOFF headers, the section
// that holds Go's build information and the map of the program's memory
// onto the file, which go_build_info.cpp reads that information through;
// and an ELF program's interpreter and dynamic section.

#include "cmd/generator/formats/executable.h"

#include <algorithm>
#include <cstdio>

#include "cmd/generator/formats/go_build_info.h"

namespace tarvane {
namespace {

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

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// A NUL-terminated name of at most `width` bytes at `at`.
std::string_view fixedName(std::string_view bytes, std::size_t at, std::size_t width) {
  if (at >= bytes.size()) return {};
  std::string_view name = bytes.substr(at, width);
  return name.substr(0, name.find('\0'));
}

// ELF program headers: the memory map, the interpreter (PT_INTERP) and
// whether a dynamic section (PT_DYNAMIC) is there.
std::vector<MemoryRange> readProgramHeaders(const ByteSource& file, const Decoder& decode, bool wide,
                                            Executable& executable) {
  constexpr std::uint32_t kDynamic = 2, kInterpreter = 3;
  const std::uint64_t table = wide ? decode.u64(32) : decode.u32(28);
  const std::uint32_t entrySize = decode.u16(wide ? 54 : 42);
  const std::uint32_t count = decode.u16(wide ? 56 : 44);
  std::vector<MemoryRange> memory;
  if (entrySize < (wide ? 56u : 32u) || std::uint64_t{entrySize} * count > kMostHeaderBytes) return memory;
  const std::string bytes = file.read(table, std::size_t{entrySize} * count);
  const Decoder entries{bytes, decode.bigEndian};
  for (std::uint32_t index = 0; index < count; ++index) {
    const std::size_t at = std::size_t{index} * entrySize;
    const std::uint32_t type = entries.u32(at);
    const MemoryRange range = wide ? MemoryRange{entries.u64(at + 16), entries.u64(at + 8), entries.u64(at + 32)}
                                   : MemoryRange{entries.u32(at + 8), entries.u32(at + 4), entries.u32(at + 16)};
    memory.push_back(range);
    if (type == kDynamic) executable.dynamicSection = true;
    if (type == kInterpreter) {
      const std::string path =
          file.read(range.offset, static_cast<std::size_t>(std::min<std::uint64_t>(range.size, 4096)));
      executable.interpreter = path.substr(0, path.find('\0'));
    }
  }
  return memory;
}

// ELF: the class and byte order of e_ident, e_machine, the program headers,
// and the section headers with their names.
Executable readElf(const ByteSource& file, std::string_view ident) {
  Executable executable;
  executable.format = Executable::Format::elf;
  const bool wide = ident[4] == 2;
  const bool bigEndian = ident[5] == 2;
  const std::string header = file.read(0, wide ? 64 : 52);
  const Decoder decode{header, bigEndian};
  const std::uint32_t machine = decode.u16(18);
  struct Cpu {
    std::uint32_t machine;
    bool wide;
    bool bigEndian;
    const char* arch;
  };
  static constexpr Cpu kCpus[] = {
      {3, false, false, "386"},    {62, true, false, "amd64"},    {40, false, false, "arm"},
      {183, true, false, "arm64"}, {258, true, false, "loong64"}, {8, false, true, "mips"},
      {8, false, false, "mipsle"}, {8, true, true, "mips64"},     {8, true, false, "mips64le"},
      {21, true, true, "ppc64"},   {21, true, false, "ppc64le"},  {243, true, false, "riscv64"},
      {22, true, true, "s390x"},
  };
  const auto* cpu = std::find_if(std::begin(kCpus), std::end(kCpus), [&](const Cpu& c) {
    return c.machine == machine && c.wide == wide && c.bigEndian == bigEndian;
  });
  executable.cpu = cpu != std::end(kCpus) ? std::string(cpu->arch)
                                          : "ELF machine " + hex(machine) + (wide ? " (64-bit" : " (32-bit") +
                                                (bigEndian ? ", big-endian)" : ", little-endian)");
  if (header.size() < (wide ? 64u : 52u)) {
    executable.problem = "truncated ELF header";
    return executable;
  }
  const std::vector<MemoryRange> memory = readProgramHeaders(file, decode, wide, executable);
  const std::uint64_t sectionTable = wide ? decode.u64(40) : decode.u32(32);
  const std::uint32_t entrySize = decode.u16(wide ? 58 : 46);
  const std::uint32_t count = decode.u16(wide ? 60 : 48);
  const std::uint32_t names = decode.u16(wide ? 62 : 50);
  if (entrySize < (wide ? 64u : 40u) || std::uint64_t{entrySize} * count > kMostHeaderBytes || names >= count) {
    return executable;  // no section headers to find the build information by
  }
  const std::string table = file.read(sectionTable, std::size_t{entrySize} * count);
  const Decoder sections{table, bigEndian};
  struct Section {
    std::uint32_t name;
    std::uint64_t offset, size;
  };
  auto section = [&](std::uint32_t index) {
    const std::size_t at = std::size_t{index} * entrySize;
    return wide ? Section{sections.u32(at), sections.u64(at + 24), sections.u64(at + 32)}
                : Section{sections.u32(at), sections.u32(at + 16), sections.u32(at + 20)};
  };
  const Section nameTable = section(names);
  const std::string nameBytes = file.read(nameTable.offset, std::min(nameTable.size, kMostHeaderBytes));
  for (std::uint32_t index = 0; index < count; ++index) {
    const Section candidate = section(index);
    if (fixedName(nameBytes, candidate.name, nameBytes.size()) == ".go.buildinfo") {
      executable.go = readGoBuildInfo(file, candidate.offset, memory);
      break;
    }
  }
  return executable;
}

// Mach-O (64-bit, little-endian): the CPU type and the load commands, where
// the section __go_buildinfo lies, or else the first writable segment.
Executable readMachO(const ByteSource& file, std::string_view start) {
  Executable executable;
  executable.format = Executable::Format::macho;
  const Decoder head{start, false};
  const std::uint32_t cpuType = head.u32(4);
  executable.cpu = cpuType == 0x01000007   ? "amd64"
                   : cpuType == 0x0100000c ? "arm64"
                                           : "Mach-O CPU type " + hex(cpuType);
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
    constexpr std::uint32_t kSegment64 = 0x19;
    constexpr std::uint32_t kReadWrite = 3;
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
        if (!section && fixedName(area, entry, 16) == "__go_buildinfo") {
          section = commands.u32(entry + 48);
        }
      }
    }
    at += size;
  }
  if (const auto& place = section ? section : segment) executable.go = readGoBuildInfo(file, *place, memory);
  return executable;
}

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
  executable.cpu = machine == 0x14c    ? "386"
                   : machine == 0x8664 ? "amd64"
                   : machine == 0x1c4  ? "arm"
                   : machine == 0xaa64 ? "arm64"
                                       : "PE machine " + hex(machine);
  const std::uint32_t count = header.u16(6);
  const std::string optional = file.read(std::uint64_t{signatureAt} + 24, 32);
  const Decoder optionalHeader{optional, false};
  constexpr std::uint32_t kPe32Plus = 0x20b;
  const std::uint64_t imageBase = optionalHeader.u16(0) == kPe32Plus ? optionalHeader.u64(24) : optionalHeader.u32(28);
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

}  // namespace

std::optional<std::string> GoBuildInfo::setting(std::string_view key) const {
  for (const auto& [name, value] : settings) {
    if (name == key) return value;
  }
  return std::nullopt;
}

std::string formatName(Executable::Format format) {
  switch (format) {
    case Executable::Format::elf: return "ELF";
    case Executable::Format::macho: return "Mach-O";
    case Executable::Format::machoFat: return "fat Mach-O";
    case Executable::Format::pe: return "PE";
    case Executable::Format::xcoff: return "XCOFF";
    case Executable::Format::unknown: break;
  }
  return "unknown";
}

Executable readExecutable(const ByteSource& file) {
  const std::string start = file.read(0, 64);
  const std::string_view bytes(start);
  if (bytes.size() >= 16 &&
      bytes.starts_with("\x7f"
                        "ELF") &&
      (bytes[4] == 1 || bytes[4] == 2) && (bytes[5] == 1 || bytes[5] == 2)) {
    return readElf(file, bytes);
  }
  if (bytes.size() >= 32 && (bytes.starts_with("\xcf\xfa\xed\xfe") || bytes.starts_with("\xce\xfa\xed\xfe"))) {
    return readMachO(file, bytes);
  }
  Executable executable;
  if (bytes.starts_with("\xca\xfe\xba\xbe") || bytes.starts_with("\xca\xfe\xba\xbf")) {
    executable.format = Executable::Format::machoFat;
    executable.cpu = "several CPUs";
    return executable;
  }
  if (bytes.size() >= 64 && bytes.starts_with("MZ")) return readPe(file, bytes);
  if (bytes.size() >= 24 && bytes.starts_with("\x01\xf7")) return readXcoff(file);
  return executable;
}

}  // namespace tarvane
