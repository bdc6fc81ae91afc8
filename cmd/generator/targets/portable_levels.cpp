// The look-up of a target's portable level in the table, and which other
// values of its setting run on every machine the level runs on.

#include "cmd/generator/targets/portable_levels.h"

#include <string>

namespace tarvane {

std::optional<PortableLevel> portableLevel(std::string_view os, std::string_view arch) {
  const std::string own = std::string(os) + "/" + std::string(arch);
  const std::string any = "*/" + std::string(arch);
  std::optional<PortableLevel> found;
  for (const PortableLevel& level : kPortableLevels) {
    if (level.target == own) return level;
    if (level.target == any) found = level;
  }
  return found;
}

bool runsWhereTheLevelRuns(const PortableLevel& level, std::string_view arch, std::string_view value) {
  if (level.key == "GOARM") value = value.substr(0, value.find(','));
  if (value == level.value) return true;
  if (!level.target.starts_with("*/")) return false;
  static constexpr std::string_view kLower[][2] = {
      {"386", "softfloat"},    {"mips", "softfloat"},     {"mipsle", "softfloat"},
      {"mips64", "softfloat"}, {"mips64le", "softfloat"},
  };
  for (const auto& lower : kLower) {
    if (lower[0] == arch && lower[1] == value) return true;
  }
  return false;
}

}  // namespace tarvane
