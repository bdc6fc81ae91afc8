// The levels of the table of targets, and which other values of a setting
// run on every machine its level runs on.

#include "cmd/generator/targets/portable_levels.h"

#include <string>
#include <utility>

#include "cmd/generator/targets/targets.h"

namespace tarvane {

namespace {

// Only the target string is owned by the result; the other text fields are views, so the text
// behind the setting must outlive it.
PortableLevel levelOf(std::string target, const LevelSetting& setting) {
  return {std::move(target), setting.key, setting.value, setting.why, setting.lower, setting.recordedSince};
}

}  // namespace

std::vector<PortableLevel> portableLevels() {
  std::vector<PortableLevel> levels;
  for (const Architecture& architecture : kArchitectures) {
    // Skips the inner loop too, so a target's own level is listed only under an architecture that
    // has one.
    if (architecture.level.key.empty()) continue;
    levels.push_back(levelOf("*/" + std::string(architecture.goarch), architecture.level));
    for (const TargetFacts& own : kTargetFacts) {
      if (!own.level.key.empty() && splitTarget(own.target).arch == architecture.goarch) {
        levels.push_back(levelOf(std::string(own.target), own.level));
      }
    }
  }
  return levels;
}

std::optional<PortableLevel> portableLevel(std::string_view os, std::string_view arch) {
  const std::string target = std::string(os) + "/" + std::string(arch);
  if (const TargetFacts* own = targetRow(target); own != nullptr && !own->level.key.empty()) {
    return levelOf(target, own->level);
  }
  const Architecture* architecture = architectureRow(arch);
  if (architecture == nullptr || architecture->level.key.empty()) return std::nullopt;
  return levelOf("*/" + std::string(arch), architecture->level);
}

bool runsWhereTheLevelRuns(const PortableLevel& level, std::string_view value) {
  // "5,softfloat" is compared as "5"; without a comma, find gives npos and the value stays whole.
  if (level.key == "GOARM") value = value.substr(0, value.find(','));
  if (value == level.value) return true;
  // The emptiness test keeps an empty value from matching a level that has no lower one.
  return level.target.starts_with("*/") && !level.lower.empty() && value == level.lower;
}

}  // namespace tarvane
