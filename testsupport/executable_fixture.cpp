// The hand-made executables: a writer of integers at offsets in either byte
// order, one layout per format, each as small as the reader allows, and the
// content ID written into the build ID as go build writes it.

#include "testsupport/executable_fixture.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "cmd/generator/formats/go_build_id.h"
#include "cmd/generator/targets/portable_levels.h"
#include "cmd/generator/targets/targets.h"
#include "platform/digest/sha256.h"

namespace tarvane::testing {
namespace {

class Bytes {
 public:
  explicit Bytes(bool bigEndian) : bigEndian_(bigEndian) {}
  void put(std::size_t at, std::uint64_t value, std::size_t width) {
    if (bytes_.size() < at + width) bytes_.resize(at + width, '\0');
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t shift = 8 * (bigEndian_ ? width - 1 - i : i);
      bytes_[at + i] = static_cast<char>((value >> shift) & 0xff);
    }
  }
  void put(std::size_t at, std::string_view text) {
    if (bytes_.size() < at + text.size()) bytes_.resize(at + text.size(), '\0');
    bytes_.replace(at, text.size(), text);
  }
  // Zeros up to a multiple of `alignment`; the new size.
  std::size_t align(std::size_t alignment) {
    bytes_.resize((bytes_.size() + alignment - 1) / alignment * alignment, '\0');
    return bytes_.size();
  }
  std::string& text() { return bytes_; }

 private:
  bool bigEndian_;
  std::string bytes_;
};

std::string uvarint(std::uint64_t value) {
  std::string bytes;
  for (; value >= 0x80; value >>= 7) bytes += static_cast<char>((value & 0x7f) | 0x80);
  return bytes + static_cast<char>(value);
}

// The module information framed as Go's linker frames it.
std::string framed(const std::string& moduleInfo) {
  return std::string(16, '\x01') + moduleInfo + std::string(16, '\x02');
}

// The build information as Go's linker lays it out: the 32-byte header
// (magic, pointer size, flags with 2 for inline strings), then the version
// and the framed module information, each after its length.
std::string buildInfo(const std::optional<std::string>& moduleInfo) {
  if (!moduleInfo) return std::string(64, '\0');
  std::string header("\xff Go buildinf:\x08\x02", 16);
  header.append(16, '\0');
  const std::string version = "go1.19.8";
  const std::string module = framed(*moduleInfo);
  std::string blob = header + uvarint(version.size()) + version + uvarint(module.size()) + module;
  // Go's linker puts more data after it: a string is read only with a byte after it.
  blob.resize((blob.size() + 15) / 16 * 16 + 16, '\0');
  return blob;
}

// The build information of Go before 1.18, loaded at `address`, 64-bit
// little-endian: the header with two pointers, then the two Go strings they
// point at (a pointer and a length each), then the strings' bytes.
std::string pointerFormBuildInfo(const std::string& version, const std::string& moduleInfo, std::uint64_t address) {
  const std::string module = framed(moduleInfo);
  Bytes out(false);
  out.put(0, std::string_view("\xff Go buildinf:\x08\x00", 16));
  out.put(16, address + 32, 8);
  out.put(24, address + 48, 8);
  out.put(32, address + 64, 8);
  out.put(40, version.size(), 8);
  out.put(48, address + 64 + version.size(), 8);
  out.put(56, module.size(), 8);
  out.put(64, version + module);
  out.align(16);
  return out.text();
}

constexpr std::string_view kPlaceholder = kFixtureBuildIdPlaceholder;

// The build ID as Go's linker writes it at the start of the text, where
// Go's reader looks for it in a program that is not an ELF.
std::string rawBuildId() { return "\xff Go build ID: \"" + std::string(kPlaceholder) + "\"\n \xff"; }

// The build ID as an ELF note: name "Go", type 4, the ID as descriptor.
std::string goNote(bool bigEndian) {
  Bytes note(bigEndian);
  note.put(0, 4, 4);
  note.put(4, kPlaceholder.size(), 4);
  note.put(8, 4, 4);
  note.put(12, std::string_view("Go\0\0", 4));
  note.put(16, kPlaceholder);
  note.align(4);
  return note.text();
}

// Writes the content ID into every occurrence of the placeholder in `file`,
// as go build does once it has linked a program: the SHA-256 of the file,
// here followed by the `signature` zero bytes of a code signature to come,
// with each occurrence read as zeros.
void writeContentId(std::string& file, std::size_t signature) {
  std::string hashed = file + std::string(signature, '\0');
  std::vector<std::size_t> found;
  for (std::size_t at = hashed.find(kPlaceholder); at != std::string::npos; at = hashed.find(kPlaceholder, at + 1)) {
    found.push_back(at);
    hashed.replace(at, kPlaceholder.size(), std::string(kPlaceholder.size(), '\0'));
  }
  const std::string content = contentIdText(digest::sha256(hashed));
  for (std::size_t at : found) file.replace(at + kPlaceholder.size() - content.size(), content.size(), content);
}

// The address an ELF fixture is loaded at: file offset N is at kElfBase + N.
// The Go note follows the four program headers at most.
constexpr std::uint64_t kElfBase = 0x400000;
constexpr std::size_t kElfNoteAt = 0x120;
constexpr std::size_t kElfInfoAt = 0x200;

std::string elf(std::string_view arch, const std::string& info, const std::string& interpreter, bool buildId) {
  const Architecture* cpu = architectureRow(arch);
  if (cpu == nullptr) throw std::invalid_argument("no ELF CPU for " + std::string(arch));
  const bool wide = cpu->wide;
  Bytes out(cpu->bigEndian);
  out.put(0, std::string_view("\x7f"
                              "ELF",
                              4));
  out.put(4, wide ? 2 : 1, 1);
  out.put(5, cpu->bigEndian ? 2 : 1, 1);
  out.put(6, 1, 1);
  out.put(16, 2, 2);  // ET_EXEC
  out.put(18, cpu->machine.elf, 2);
  out.put(20, 1, 4);
  const std::string note = buildId ? goNote(cpu->bigEndian) : "";
  out.put(kElfNoteAt, note);
  out.put(kElfInfoAt, info);
  const std::string names("\0.go.buildinfo\0.shstrtab\0", 25);
  const std::size_t namesAt = out.align(16);
  out.put(namesAt, names);
  const std::size_t interpreterAt = out.align(16);
  if (!interpreter.empty()) out.put(interpreterAt, interpreter + std::string(1, '\0'));
  const std::size_t tableAt = out.align(16);
  const std::size_t entry = wide ? 64 : 40;
  struct Section {
    std::uint32_t name, type;
    std::size_t offset, size;
  };
  const Section sections[] = {{0, 0, 0, 0}, {1, 1, kElfInfoAt, info.size()}, {15, 3, namesAt, names.size()}};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = tableAt + i * entry;
    out.put(at, sections[i].name, 4);
    out.put(at + 4, sections[i].type, 4);
    out.put(at + (wide ? 24 : 16), sections[i].offset, wide ? 8 : 4);
    out.put(at + (wide ? 32 : 20), sections[i].size, wide ? 8 : 4);
  }
  out.put(wide ? 40 : 32, tableAt, wide ? 8 : 4);  // e_shoff
  out.put(wide ? 52 : 40, wide ? 64 : 52, 2);      // e_ehsize
  out.put(wide ? 58 : 46, entry, 2);               // e_shentsize
  out.put(wide ? 60 : 48, 3, 2);                   // e_shnum
  out.put(wide ? 62 : 50, 2, 2);                   // e_shstrndx
  // Program headers after the ELF header: one PT_LOAD of the whole file,
  // with a build ID its PT_NOTE, and with an interpreter PT_INTERP and
  // PT_DYNAMIC (here over the names).
  struct Program {
    std::uint32_t type;
    std::size_t offset, size, align;
  };
  std::vector<Program> programs = {{1, 0, out.text().size(), 0x1000}};
  if (buildId) programs.push_back({4, kElfNoteAt, note.size(), 4});
  if (!interpreter.empty()) {
    programs.push_back({3, interpreterAt, interpreter.size() + 1, 1});
    programs.push_back({2, namesAt, names.size(), 8});
  }
  const std::size_t programAt = wide ? 64 : 52;
  const std::size_t programEntry = wide ? 56 : 32;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const std::size_t at = programAt + i * programEntry;
    const std::uint64_t address = kElfBase + programs[i].offset;
    out.put(at, programs[i].type, 4);
    out.put(at + (wide ? 8 : 4), programs[i].offset, wide ? 8 : 4);
    out.put(at + (wide ? 16 : 8), address, wide ? 8 : 4);
    out.put(at + (wide ? 32 : 16), programs[i].size, wide ? 8 : 4);
    out.put(at + (wide ? 40 : 20), programs[i].size, wide ? 8 : 4);
    out.put(at + (wide ? 48 : 28), programs[i].align, wide ? 8 : 4);
  }
  out.put(wide ? 32 : 28, programAt, wide ? 8 : 4);  // e_phoff
  out.put(wide ? 54 : 42, programEntry, 2);          // e_phentsize
  out.put(wide ? 56 : 44, programs.size(), 2);       // e_phnum
  if (buildId) writeContentId(out.text(), 0);
  return out.text();
}

// An ad-hoc signature of the first `codeLimit` bytes of `file`: a SuperBlob
// with one CodeDirectory of SHA-256 page hashes, 4 KiB pages.
std::string codeSignature(const std::string& file, std::size_t codeLimit) {
  const std::size_t pages = (codeLimit + 4095) / 4096;
  const std::string identifier("a.out\0", 6);
  const std::size_t hashOffset = 44 + identifier.size();
  const std::size_t directorySize = hashOffset + 32 * pages;
  Bytes directory(true);
  directory.put(0, 0xfade0c02, 4);
  directory.put(4, directorySize, 4);
  directory.put(8, 0x20000, 4);
  directory.put(12, 0x20002, 4);  // CS_ADHOC | CS_LINKER_SIGNED
  directory.put(16, hashOffset, 4);
  directory.put(20, 44, 4);
  directory.put(28, pages, 4);
  directory.put(32, codeLimit, 4);
  directory.put(36, 32, 1);
  directory.put(37, 2, 1);
  directory.put(39, 12, 1);
  directory.put(44, identifier);
  for (std::size_t page = 0; page < pages; ++page) {
    const std::size_t start = page * 4096;
    const digest::Sha256Digest digest =
        digest::sha256(std::string_view(file).substr(start, std::min<std::size_t>(4096, codeLimit - start)));
    directory.put(hashOffset + 32 * page,
                  std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  }
  Bytes blob(true);
  blob.put(0, 0xfade0cc0, 4);
  blob.put(4, 20 + directorySize, 4);
  blob.put(8, 1, 4);
  blob.put(12, 0, 4);   // slot 0: the CodeDirectory
  blob.put(16, 20, 4);  // at offset 20
  blob.put(20, directory.text());
  return blob.text();
}

// A LC_SEGMENT_64 at `at` named `segment`, with one section `section` of
// `size` bytes at file offset `offset`, loaded at `address`.
void machOSegment(Bytes& out, std::size_t at, std::string_view segment, std::string_view section, std::uint64_t address,
                  std::size_t offset, std::size_t size, std::uint32_t protection) {
  out.put(at, 0x19, 4);  // LC_SEGMENT_64
  out.put(at + 4, 72 + 80, 4);
  out.put(at + 8, segment);
  out.put(at + 24, address, 8);
  out.put(at + 32, size, 8);
  out.put(at + 40, offset, 8);
  out.put(at + 48, size, 8);
  out.put(at + 56, protection, 4);
  out.put(at + 60, protection, 4);
  out.put(at + 64, 1, 4);
  const std::size_t entry = at + 72;
  out.put(entry, section);
  out.put(entry + 16, segment);
  out.put(entry + 32, address, 8);
  out.put(entry + 40, size, 8);
  out.put(entry + 48, offset, 4);
}

std::string machO(const FixtureExecutable& executable, const std::string& info) {
  const std::string_view arch = executable.arch;
  const bool sign = executable.sign, buildId = executable.buildId;
  const std::size_t textOffset = executable.textOffset;
  const Architecture* architecture = architectureRow(arch);
  const std::uint32_t cpu = architecture != nullptr ? architecture->machine.macho : 0;
  if (cpu == 0) throw std::invalid_argument("no Mach-O CPU for " + std::string(arch));
  Bytes out(false);
  // __TEXT with __text (the build ID), __DATA with __go_buildinfo, and the
  // code signature's command.
  const std::size_t text = 32, data = text + 72 + 80, signatureCommand = data + 72 + 80;
  const std::size_t versionCommand = signatureCommand + (sign ? 16 : 0);
  const std::uint32_t versionKind = executable.systemVersionCommand;
  const std::size_t versionSize = versionKind == 0x32 ? 24 : versionKind == 0 ? 0 : 16;
  const std::size_t infoAt = 0x200;
  const std::string textBytes = buildId ? rawBuildId() : std::string(16, '\xcc');
  const std::size_t textAt = textOffset != 0 ? textOffset : 0x180;
  if (textOffset != 0 && textOffset < infoAt + info.size()) throw std::invalid_argument("__text over the data");
  out.put(0, 0xfeedfacf, 4);
  out.put(4, cpu, 4);
  out.put(12, 2, 4);  // MH_EXECUTE
  out.put(16, 2u + (sign ? 1u : 0u) + (versionSize != 0 ? 1u : 0u), 4);
  out.put(20, 2 * (72 + 80) + (sign ? 16 : 0) + versionSize, 4);
  if (versionSize != 0) {
    out.put(versionCommand, versionKind, 4);
    out.put(versionCommand + 4, versionSize, 4);
    if (versionKind == 0x32) {
      out.put(versionCommand + 8, 1, 4);  // PLATFORM_MACOS
      out.put(versionCommand + 12, executable.systemVersion, 4);
    } else {
      out.put(versionCommand + 8, executable.systemVersion, 4);
    }
  }
  machOSegment(out, text, "__TEXT", "__text", 0x100001000, textAt, textBytes.size(), 5);
  machOSegment(out, data, "__DATA", "__go_buildinfo", 0x100100000, infoAt, info.size(), 3);
  out.put(infoAt, info);
  out.put(textAt, textBytes);
  const std::size_t signatureAt = out.align(16);
  // The command's offset and size lie in the first page, which the hashes
  // cover: both are written before the content ID and the hashing.
  const std::size_t pages = (signatureAt + 4095) / 4096;
  const std::size_t signatureSize = sign ? 20 + 44 + 6 + 32 * pages : 0;
  if (sign) {
    out.put(signatureCommand, 0x1d, 4);  // LC_CODE_SIGNATURE
    out.put(signatureCommand + 4, 16, 4);
    out.put(signatureCommand + 8, signatureAt, 4);
    out.put(signatureCommand + 12, signatureSize, 4);
  }
  // Go's linker signs, go build writes the content ID and signs again.
  if (buildId) writeContentId(out.text(), signatureSize);
  if (sign) out.put(signatureAt, codeSignature(out.text(), signatureAt));
  return out.text();
}

std::string pe(std::string_view arch, const std::string& info, std::uint32_t subsystemVersion, bool buildId) {
  const Architecture* architecture = architectureRow(arch);
  const std::uint32_t machine = architecture != nullptr ? architecture->machine.pe : 0;
  if (machine == 0) throw std::invalid_argument("no PE machine for " + std::string(arch));
  const bool wide = architecture->wide;
  Bytes out(false);
  out.put(0, "MZ");
  out.put(0x3c, 0x40, 4);
  out.put(0x40, std::string_view("PE\0\0", 4));
  const std::size_t coff = 0x44;
  const std::size_t optionalSize = wide ? 0xf0 : 0xe0;
  out.put(coff, machine, 2);
  out.put(coff + 2, 2, 2);
  out.put(coff + 16, optionalSize, 2);
  out.put(coff + 18, 0x22, 2);  // executable, large address aware
  out.put(coff + 20, wide ? 0x20b : 0x10b, 2);
  out.put(coff + 20 + 48, subsystemVersion >> 16, 2);
  out.put(coff + 20 + 50, subsystemVersion & 0xffff, 2);
  const std::size_t sections = coff + 20 + optionalSize;
  const std::size_t textAt = 0x200;
  const std::size_t dataAt = 0x400;
  out.put(sections, ".text");
  out.put(sections + 12, 0x1000, 4);
  out.put(sections + 16, 0x200, 4);
  out.put(sections + 20, textAt, 4);
  out.put(sections + 36, 0x60000020, 4);  // code, execute, read
  out.put(sections + 40, ".data");
  out.put(sections + 40 + 12, 0x2000, 4);
  out.put(sections + 40 + 16, info.size(), 4);
  out.put(sections + 40 + 20, dataAt, 4);
  out.put(sections + 40 + 36, 0xc0000040, 4);  // initialised data, read, write
  out.put(textAt, std::string(0x200, '\xcc'));
  if (buildId) out.put(textAt, rawBuildId());
  out.put(dataAt, info);
  if (buildId) writeContentId(out.text(), 0);
  return out.text();
}

}  // namespace

std::string fixtureExecutable(const FixtureExecutable& executable) {
  if (!executable.pointerFormVersion.empty()) {
    if (executable.format != "ELF" || !executable.moduleInfo) {
      throw std::invalid_argument("the pointer form is made for an ELF with build information");
    }
    return elf(executable.arch,
               pointerFormBuildInfo(executable.pointerFormVersion, *executable.moduleInfo, kElfBase + kElfInfoAt),
               executable.interpreter, executable.buildId);
  }
  std::string info = buildInfo(executable.moduleInfo);
  info.append(executable.padding, '\0');
  if (executable.format == "ELF") return elf(executable.arch, info, executable.interpreter, executable.buildId);
  if (executable.format == "Mach-O") return machO(executable, info);
  if (executable.format == "PE") return pe(executable.arch, info, executable.systemVersion, executable.buildId);
  throw std::invalid_argument("no fixture format " + executable.format);
}

std::size_t peSectionEnd(std::string_view file, std::string_view name) {
  const auto number = [&](std::size_t at, std::size_t width) {
    std::size_t value = 0;
    for (std::size_t i = width; i-- > 0 && at + i < file.size();)
      value = value << 8 | static_cast<unsigned char>(file[at + i]);
    return value;
  };
  const std::size_t coff = number(0x3c, 4) + 4;
  const std::size_t table = coff + 20 + number(coff + 16, 2);
  for (std::size_t i = 0; i < number(coff + 2, 2); ++i) {
    const std::size_t entry = table + 40 * i;
    if (file.substr(entry, 8).starts_with(name)) return number(entry + 20, 4) + number(entry + 16, 4);
  }
  return 0;
}

BuildSettings launcherSettings(std::string_view target) {
  const std::size_t slash = target.find('/');
  const std::string os(target.substr(0, slash));
  const std::string arch(slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1));
  BuildSettings settings = {
      {"-compiler", "gc"}, {"-trimpath", "true"}, {"CGO_ENABLED", "0"}, {"GOARCH", arch}, {"GOOS", os}};
  // Go 1.19, whose build the fixture records, leaves out a level that came
  // later.
  const std::optional<PortableLevel> level = portableLevel(os, arch);
  if (level && level->recordedSince <= 19) {
    settings.emplace_back(std::string(level->key), std::string(level->value));
  }
  return settings;
}

std::string fixtureModuleInfo(std::string_view module, const BuildSettings& settings) {
  std::string info = "path\t" + std::string(module) + "\nmod\t" + std::string(module) + "\t(devel)\t\n";
  for (const auto& [key, value] : settings) info += "build\t" + key + "=" + value + "\n";
  return info;
}

std::string fixtureLauncher(std::string_view target, std::string_view module) {
  return fixtureLauncher(target, module, launcherSettings(target));
}

std::string fixtureLauncher(std::string_view target, std::string_view module, const BuildSettings& settings) {
  // As Go's linker writes a program of the target (cmd/generator/targets).
  const TargetName name = splitTarget(target);
  const OperatingSystem* system = operatingSystemRow(name.os);
  const ProgramFormat format = system != nullptr ? system->format : ProgramFormat::elf;
  const TargetFacts* own = targetRow(target);
  FixtureExecutable executable;
  executable.format = format == ProgramFormat::macho ? "Mach-O" : format == ProgramFormat::pe ? "PE" : "ELF";
  executable.arch = std::string(name.arch);
  executable.moduleInfo = fixtureModuleInfo(module, settings);
  executable.sign = own != nullptr && own->signedByLinker;
  if (format == ProgramFormat::elf) executable.interpreter = std::string(loaderOf(target));
  return fixtureExecutable(executable);
}

}  // namespace tarvane::testing
