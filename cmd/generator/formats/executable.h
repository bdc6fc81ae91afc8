#pragma once

// Reads what an executable file says it is, from its headers and one section
// only, never the whole file: the format (ELF, Mach-O, PE), the CPU it was
// built for, whether it needs a dynamic loader (ELF), and the build
// information that Go's linker writes into every Go program (the bytes that
// Go's debug/buildinfo reads: the Go version, the main package's path and
// module, and the build settings such as GOOS, GOARCH, CGO_ENABLED and
// GOAMD64).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/files.h"

namespace tarvane {

// Bytes read at given offsets: an open file (LauncherCheck reads with
// pread), or a string in the tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Up to `length` bytes from `offset`: fewer at the end of the source, none
  // past it or when the read fails.
  virtual std::string read(std::uint64_t offset, std::size_t length) const = 0;
};

// A ByteSource over bytes held in memory.
class StringBytes final : public ByteSource {
 public:
  explicit StringBytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::string read(std::uint64_t offset, std::size_t length) const override;

 private:
  std::string_view bytes_;
};

// A ByteSource over an open file, read at offsets (pread).
class FileBytes final : public ByteSource {
 public:
  explicit FileBytes(const files::InputFile& file) : file_(file) {}
  std::uint64_t size() const override { return file_.size(); }
  std::string read(std::uint64_t offset, std::size_t length) const override { return file_.read(offset, length); }

 private:
  const files::InputFile& file_;
};

// Go's build information, as `go version -m` shows it.
struct GoBuildInfo {
  std::string goVersion;                                      // "go1.19.8"
  std::string path;                                           // the main package's import path
  std::string module;                                         // the main module's path ("mod" line), empty when none
  std::vector<std::pair<std::string, std::string>> settings;  // "build KEY=VALUE" lines, in order
  // Written in the form of Go before 1.18: two pointers into the program's
  // memory (runtime.buildVersion and runtime.modinfo) in place of the
  // strings, and no build settings.
  bool pointerForm = false;

  // The value of the build setting `key`, when present.
  std::optional<std::string> setting(std::string_view key) const;
};

struct Executable {
  enum class Format { unknown, elf, macho, machoFat, pe, xcoff };
  Format format = Format::unknown;
  // The CPU as Go names it (GOARCH: "amd64", "mips64le", …) when it is one
  // Go builds for; otherwise the header's own number, as "ELF machine 0x2",
  // "Mach-O CPU type 0x12", "PE machine 0x1f0".
  std::string cpu;
  // Absent when the file carries no Go build information that this reader
  // understands (Go 1.18 and later write it inline, older ones through
  // pointers).
  std::optional<GoBuildInfo> go;
  // ELF: the program interpreter (PT_INTERP), such as
  // "/lib64/ld-linux-x86-64.so.2", empty for none; and whether a dynamic
  // section (PT_DYNAMIC) is there. A static program has neither.
  std::string interpreter;
  bool dynamicSection = false;
  // Why the headers could not be read (a truncated or malformed file): empty
  // when they could.
  std::string problem;
};

// The format's name as the messages give it: "ELF", "Mach-O", "fat Mach-O"
// (several programs in one file), "PE", "XCOFF".
std::string formatName(Executable::Format format);

// Reads the headers of `file`, its CPU and, from the section Go's linker
// writes it into, Go's build information: ELF ".go.buildinfo"; Mach-O
// "__go_buildinfo" (or the first writable segment); PE the first writable
// initialised data section. At most 64 KiB from that section's start are
// read, as Go's debug/buildinfo reads them.
Executable readExecutable(const ByteSource& file);

// The bytes of Go's build information magic, "\xff Go buildinf:".
inline constexpr std::string_view kGoBuildInfoMagic{"\xff Go buildinf:", 14};

}  // namespace tarvane
