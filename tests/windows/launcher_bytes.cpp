// launcher_bytes FILE OS/ARCH: whether FILE is an executable of that target by
// its own headers: the format (ELF, PE, Mach-O) and the CPU, and for darwin
// the code signature as the macOS kernel checks it (cmd/generator/formats/code_signature.h).
// Prints what FILE is; ends with 0 when it matches, 1 when not, 2 on misuse.
// The Windows end-to-end checks run it under Wine on what tarvane.exe built.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "cmd/generator/formats/code_signature.h"

namespace {

std::uint32_t little(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// What the file is, as "FORMAT CPU" (such as "ELF x86-64"), or why not.
std::string describe(const std::string& bytes) {
  using tarvane::checkMachO;
  if (bytes.size() >= 20 && bytes.compare(0, 4, "\177ELF") == 0) {
    const std::uint32_t machine = little(bytes, 18, 2);
    std::string cpu = machine == 62 ? "x86-64" : machine == 3 ? "i386" : "machine " + std::to_string(machine);
    return (bytes[4] == 2 ? "ELF64 " : "ELF32 ") + cpu;
  }
  if (bytes.size() >= 64 && bytes.compare(0, 2, "MZ") == 0) {
    const std::uint32_t header = little(bytes, 60, 4);
    if (bytes.size() < header + 6 || bytes.compare(header, 4, std::string("PE\0\0", 4)) != 0) return "MZ without PE";
    const std::uint32_t machine = little(bytes, header + 4, 2);
    return machine == 0x8664 ? "PE x86-64" : "PE machine " + std::to_string(machine);
  }
  if (bytes.size() >= 4 && little(bytes, 0, 4) == 0xfeedfacf) {
    const tarvane::MachO macho = checkMachO(bytes);
    std::string cpu = macho.cpuType == tarvane::kCpuArm64    ? "arm64"
                      : macho.cpuType == tarvane::kCpuX86_64 ? "x86-64"
                                                             : "cpu " + std::to_string(macho.cpuType);
    std::string what = "Mach-O " + cpu;
    if (macho.signature) what += " signed";
    if (!macho.error.empty()) what += " (" + macho.error + ")";
    return what;
  }
  return "not an executable";
}

std::string expected(const std::string& target) {
  if (target == "linux/amd64") return "ELF64 x86-64";
  if (target == "linux/386") return "ELF32 i386";
  if (target == "windows/amd64") return "PE x86-64";
  // Go's linker signs darwin/arm64 programs only (a Mac with Apple silicon
  // runs nothing unsigned); an x86-64 one goes without.
  if (target == "darwin/amd64") return "Mach-O x86-64";
  if (target == "darwin/arm64") return "Mach-O arm64 signed";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || expected(argv[2]).empty()) {
    std::fprintf(stderr, "usage: launcher_bytes FILE linux/amd64|linux/386|windows/amd64|darwin/amd64|darwin/arm64\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string what = in ? describe(bytes) : "missing";
  std::printf("%s: %s\n", argv[1], what.c_str());
  return what == expected(argv[2]) ? 0 : 1;
}
