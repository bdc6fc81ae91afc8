#pragma once

// Reads what an executable file says it is, from its headers and one section
// only, never the whole file: the format (ELF, Mach-O, PE), the CPU it was
// built for, whether it needs a dynamic loader (ELF), and the build
// information that Go's linker writes into every Go program (the bytes that
// Go's debug/buildinfo reads: the Go version, the main package's path and
// module, and the build settings such as GOOS, GOARCH, CGO_ENABLED and
// GOAMD64); and where the build ID that Go's linker writes lies, with the
// bytes that Go's content ID of the file leaves out (go_build_id.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/generator/formats/byte_source.h"
#include "cmd/generator/formats/go_build_info.h"

namespace tarvane {

// A range of a file's bytes.
struct FileRange {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  friend bool operator==(const FileRange&, const FileRange&) = default;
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
  // The oldest version of its system that it declares, which the system's
  // loader holds it to: Mach-O's LC_BUILD_VERSION (or LC_VERSION_MIN_MACOSX)
  // for macOS, as "10.9" or "13.0"; PE's subsystem version for Windows, as
  // "6.1" or "10.0"; empty for a format or a file that declares none.
  std::string systemVersion;
  // Where Go's linker wrote the build ID: ELF, the descriptor of the Go note
  // (name "Go", type 4) in a PT_NOTE segment; Mach-O, the section __text,
  // whose first bytes hold it (elsewhere it is looked for in the file's
  // first bytes).
  std::optional<FileRange> goNote;
  std::optional<FileRange> textSection;
  // What Go's content ID reads as zeros: Mach-O, the code signature
  // (LC_CODE_SIGNATURE's data); the host's own build ID, ELF's
  // .note.gnu.build-id descriptor or Mach-O's LC_UUID.
  std::optional<FileRange> codeSignature;
  std::optional<FileRange> hostBuildId;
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

}  // namespace tarvane
