// The executable reader: ELF, Mach-O, PE and XCOFF headers, the section
// that holds Go's build information, and that information itself, read as
// Go's debug/buildinfo reads it (Go 1.18 and later: the strings inline).

#include "cmd/generator/executable.h"

#include <algorithm>
#include <cstdio>

namespace tarvane {
namespace {

// At most this much of the build information's section is read, as Go reads it.
constexpr std::size_t kBuildInfoWindow = 64 * 1024;
constexpr std::size_t kBuildInfoAlign = 16;
constexpr std::size_t kBuildInfoHeader = 32;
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

// Go's build information from the first 64 KiB from `offset`, where its
// section starts. Like Go, past the section's end: the strings may end
// exactly where it ends, and a string is taken only with a byte after it.
std::optional<GoBuildInfo> readBuildInfo(const ByteSource& file, std::uint64_t offset) {
  const std::string window = file.read(offset, kBuildInfoWindow);
  std::string_view data(window);
  std::size_t at = 0;
  for (;; at += kBuildInfoAlign) {
    if (at + kBuildInfoHeader > data.size()) return std::nullopt;
    if (data.substr(at, kGoBuildInfoMagic.size()) == kGoBuildInfoMagic) break;
  }
  // Flag 2: the version and module strings follow the header inline (Go
  // 1.18 on); before, the header held pointers into the program's memory.
  if ((static_cast<unsigned char>(data[at + 15]) & 2u) == 0) return std::nullopt;
  data.remove_prefix(at + kBuildInfoHeader);
  std::optional<std::string> version = decodeString(data);
  std::optional<std::string> module = decodeString(data);
  if (!version || version->empty() || !module) return std::nullopt;
  // The module information is framed by 16 bytes on each side.
  std::string_view info;
  if (module->size() >= 33 && (*module)[module->size() - 17] == '\n') {
    info = std::string_view(*module).substr(16, module->size() - 32);
  }
  return parseModuleInfo(std::move(*version), info);
}

// ELF: the class and byte order of e_ident, e_machine, and the section
// headers with their names.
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
      executable.go = readBuildInfo(file, candidate.offset);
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
  if (const auto& place = section ? section : segment) executable.go = readBuildInfo(file, *place);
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
  const std::uint64_t tableAt = std::uint64_t{signatureAt} + 24 + header.u16(20);
  const std::string table = file.read(tableAt, std::size_t{count} * 40);
  const Decoder sections{table, false};
  constexpr std::uint32_t kWritableData = 0xc0000040;  // initialised data, read, write
  constexpr std::uint32_t kAlign32 = 0x600000;
  for (std::uint32_t index = 0; index < count; ++index) {
    const std::size_t at = std::size_t{index} * 40;
    const std::uint32_t address = sections.u32(at + 12);
    const std::uint32_t rawSize = sections.u32(at + 16);
    if (address != 0 && rawSize != 0 && (sections.u32(at + 36) & ~kAlign32) == kWritableData) {
      executable.go = readBuildInfo(file, sections.u32(at + 20));
      break;
    }
  }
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
  for (std::uint32_t index = 0; index < count; ++index) {
    const std::size_t at = std::size_t{index} * 72;
    if ((sections.u32(at + 64) & 0xffff) == kData) {
      executable.go = readBuildInfo(file, sections.u64(at + 32));
      break;
    }
  }
  return executable;
}

}  // namespace

std::string StringBytes::read(std::uint64_t offset, std::size_t length) const {
  if (offset >= bytes_.size()) return {};
  return std::string(bytes_.substr(static_cast<std::size_t>(offset), length));
}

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
