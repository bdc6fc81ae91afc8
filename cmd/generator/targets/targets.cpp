// The look-ups in the table of targets.

#include "cmd/generator/targets/targets.h"

namespace tarvane {

const OperatingSystem* operatingSystemRow(std::string_view goos) {
  for (const OperatingSystem& row : kOperatingSystems) {
    if (row.goos == goos) return &row;
  }
  return nullptr;
}

const Architecture* architectureRow(std::string_view goarch) {
  for (const Architecture& row : kArchitectures) {
    if (row.goarch == goarch) return &row;
  }
  return nullptr;
}

const TargetFacts* targetRow(std::string_view target) {
  for (const TargetFacts& row : kTargetFacts) {
    if (row.target == target) return &row;
  }
  return nullptr;
}

const Architecture* elfArchitecture(std::uint32_t machine, bool wide, bool bigEndian) {
  for (const Architecture& row : kArchitectures) {
    // One ELF number can stand for several rows: 8 is shared by all four mips ones, so 8 with wide
    // false and bigEndian false gives mipsle.
    if (row.machine.elf == machine && row.wide == wide && row.bigEndian == bigEndian) return &row;
  }
  return nullptr;
}

const Architecture* machoArchitecture(std::uint32_t cpu) {
  for (const Architecture& row : kArchitectures) {
    // Zero marks an architecture without a Mach-O number; unless such rows were passed over, a cpu
    // of 0 would match 386, the first of them.
    if (row.machine.macho != 0 && row.machine.macho == cpu) return &row;
  }
  return nullptr;
}

const Architecture* peArchitecture(std::uint32_t machine) {
  for (const Architecture& row : kArchitectures) {
    // The same guard as for Mach-O: a machine of 0 would otherwise match loong64.
    if (row.machine.pe != 0 && row.machine.pe == machine) return &row;
  }
  return nullptr;
}

TargetName splitTarget(std::string_view target) {
  const std::size_t slash = target.find('/');
  if (slash == std::string_view::npos) return {target, {}};
  return {target.substr(0, slash), target.substr(slash + 1)};
}

bool launcherBuiltFor(std::string_view target) {
  const OperatingSystem* system = operatingSystemRow(splitTarget(target).os);
  // An unknown system does not end the search here; it comes out false below unless the target has
  // a row marked built. android/arm64 is built that way, although android's row gives a reason
  // against it.
  if (system != nullptr && system->notBuilt.empty()) return true;
  const TargetFacts* own = targetRow(target);
  return own != nullptr && own->built;
}

std::string_view loaderOf(std::string_view target) {
  // A row of its own with an empty loader, such as openbsd/arm, still falls back to its system's.
  if (const TargetFacts* own = targetRow(target); own != nullptr && !own->loader.empty()) return own->loader;
  const OperatingSystem* system = operatingSystemRow(splitTarget(target).os);
  return system == nullptr ? std::string_view() : system->loader;
}

}  // namespace tarvane
