// The executable reader: the format picked by the file's first bytes; each
// format's reader is a unit of its own (executable_reading.h).

#include "cmd/generator/formats/executable.h"

#include "cmd/generator/formats/executable_reading.h"

namespace tarvane {

// Picks a reader from a file's first 64 bytes: readExecutable compares them with the known magics
// and returns what the matching format's reader makes of the file, and formatName turns the
// resulting format into display text.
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
  // Sixteen bytes cover e_ident, so bytes 4 and 5 exist; with both held to 1 or 2, readElf can
  // take anything but 2 as 32-bit or little-endian. The literal is split because the E would
  // otherwise be read as part of the hex escape.
  if (bytes.size() >= 16 &&
      bytes.starts_with("\x7f"
                        "ELF") &&
      (bytes[4] == 1 || bytes[4] == 2) && (bytes[5] == 1 || bytes[5] == 2)) {
    return formats::readElf(file, bytes);
  }
  if (bytes.size() >= 32 && (bytes.starts_with("\xcf\xfa\xed\xfe") || bytes.starts_with("\xce\xfa\xed\xfe"))) {
    return formats::readMachO(file, bytes);
  }
  Executable executable;
  if (bytes.starts_with("\xca\xfe\xba\xbe") || bytes.starts_with("\xca\xfe\xba\xbf")) {
    executable.format = Executable::Format::machoFat;
    executable.cpu = "several CPUs";
    return executable;
  }
  if (bytes.size() >= 64 && bytes.starts_with("MZ")) return formats::readPe(file, bytes);
  if (bytes.size() >= 24 && bytes.starts_with("\x01\xf7")) return formats::readXcoff(file);
  // An unmatched or too short file keeps the defaults: format unknown, no CPU and an empty
  // problem.
  return executable;
}

}  // namespace tarvane
