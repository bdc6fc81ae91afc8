// The ELF reader: the class, byte order and machine, the program headers
// (the memory map, the interpreter, the dynamic section, the Go note of the
// build ID) and the sections ".go.buildinfo" and ".note.gnu.build-id".

#include "cmd/generator/formats/executable_reading.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "cmd/generator/formats/executable.h"
#include "cmd/generator/formats/go_build_info.h"
#include "cmd/generator/targets/targets.h"

namespace tarvane::formats {
namespace {

// The descriptor of the Go note (name "Go\0\0", type 4: the build ID) among
// the notes of the PT_NOTE segment `segment`, walked as Go's own reader of
// build IDs walks them: each note's name and descriptor padded to 4 bytes,
// the next note at the segment's alignment.
std::optional<FileRange> goNoteIn(const ByteSource& file, const FileRange& segment, std::uint64_t align,
                                  bool bigEndian) {
  constexpr std::uint32_t kGoBuildIdNote = 4;
  const std::string bytes = file.read(segment.offset, static_cast<std::size_t>(segment.size));
  const Decoder notes{bytes, bigEndian};
  std::uint64_t at = 0;  // in the segment
  for (std::uint64_t left = bytes.size(); left >= 16;) {
    const std::uint64_t nameSize = notes.u32(at);
    const std::uint64_t valueSize = notes.u32(at + 4);
    if (nameSize == 4 && 16 + valueSize <= left && notes.u32(at + 8) == kGoBuildIdNote &&
        std::string_view(bytes).substr(at + 12, 4) == std::string_view("Go\0\0", 4)) {
      return FileRange{segment.offset + at + 16, valueSize};
    }
    std::uint64_t size = 12 + (nameSize + 3) / 4 * 4 + (valueSize + 3) / 4 * 4;
    if (left <= size) break;
    if (align > 1) size = (at + size + align - 1) / align * align - at;
    if (size >= left) break;
    at += size;
    left -= size;
  }
  return std::nullopt;
}

// ELF program headers: the memory map, the interpreter (PT_INTERP),
// whether a dynamic section (PT_DYNAMIC) is there, and the Go note.
std::vector<MemoryRange> readProgramHeaders(const ByteSource& file, const Decoder& decode, bool wide,
                                            Executable& executable) {
  constexpr std::uint32_t kDynamic = 2, kInterpreter = 3, kNote = 4;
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
    if (type == kNote && !executable.goNote && range.size >= 16 && range.size <= kMostHeaderBytes) {
      const std::uint64_t align = wide ? entries.u64(at + 48) : entries.u32(at + 28);
      executable.goNote = goNoteIn(file, {range.offset, range.size}, align, decode.bigEndian);
    }
    if (type == kInterpreter) {
      const std::string path =
          file.read(range.offset, static_cast<std::size_t>(std::min<std::uint64_t>(range.size, 4096)));
      executable.interpreter = path.substr(0, path.find('\0'));
    }
  }
  return memory;
}

}  // namespace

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
  const Architecture* architecture = elfArchitecture(machine, wide, bigEndian);
  executable.cpu = architecture != nullptr ? std::string(architecture->goarch)
                                           : "ELF machine " + hexNumber(machine) + (wide ? " (64-bit" : " (32-bit") +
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
    const std::string_view name = fixedName(nameBytes, candidate.name, nameBytes.size());
    if (name == ".go.buildinfo" && !executable.go) executable.go = readGoBuildInfo(file, candidate.offset, memory);
    // The descriptor after the note's header and its name "GNU\0".
    if (name == ".note.gnu.build-id" && !executable.hostBuildId && candidate.size >= 16) {
      executable.hostBuildId = FileRange{candidate.offset + 16, candidate.size - 16};
    }
  }
  return executable;
}

}  // namespace tarvane::formats
