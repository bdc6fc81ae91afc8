// The grammar of a target and the targets a launcher is built for.

#include "cmd/generator/refusals/target_rules.h"

#include <algorithm>
#include <string>

#include "cmd/generator/environment/builders_go.h"
#include "cmd/generator/record/generator.h"
#include "cmd/generator/record/options.h"
#include "cmd/generator/targets/targets.h"

namespace tarvane {

namespace {

// Plain ASCII ranges, so the answer does not depend on the locale, and capitals are refused.
bool isLowerLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

// Tests the form alone: "foo/bar" is a target here, and launcherTargetProblem decides whether it
// can be built. The split is at the first slash, so "linux/arm/v7" leaves "arm/v7" as the arch and
// fails on its slash.
bool isTarget(std::string_view target) {
  const std::size_t slash = target.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view os = target.substr(0, slash);
  const std::string_view arch = target.substr(slash + 1);
  // all_of is true for an empty range, so "/amd64" and "linux/" need the tests for empty.
  return !os.empty() && !arch.empty() && std::all_of(os.begin(), os.end(), isLowerLetterOrDigit) &&
         std::all_of(arch.begin(), arch.end(), isLowerLetterOrDigit);
}

std::string launcherTargetProblem(std::string_view target) {
  if (launcherBuiltFor(target)) return {};
  const std::string_view os = splitTarget(target).os;
  std::string names;
  for (const OperatingSystem& system : kOperatingSystems) {
    // A row with a notBuilt reason is a system without launchers, so it is left out of the names
    // offered.
    if (!system.notBuilt.empty()) continue;
    names += names.empty() ? "" : ", ";
    names += system.goos;
  }
  const OperatingSystem* system = operatingSystemRow(os);
  // A system with no row has no reason to quote, and the message then goes without the brackets.
  const std::string why = system == nullptr ? "" : " (" + std::string(system->notBuilt) + ")";
  return "a launcher cannot be built for " + std::string(os) + why + "; it is built for " + names;
}

std::string targetGoDroppedProblem(std::string_view target, std::string_view goVersion) {
  const std::optional<int> minor = goMinorVersion(goVersion);
  const TargetFacts* own = targetRow(target);
  // No row, no recorded drop or an unreadable version all count as no problem. With droppedBy at
  // 21, minor 20 passes and 21 is refused. The order matters: own and minor are tested before they
  // are read.
  if (own == nullptr || own->droppedBy == 0 || !minor || *minor < own->droppedBy) return {};
  return "the builder's Go, " + std::string(goVersion) + ", no longer builds it: Go 1." +
         std::to_string(own->droppedBy) + " and later do not";
}

Error refuseTargets(const Generator& generator) {
  // The form of all targets is checked before any is judged buildable, so a malformed last target
  // is reported ahead of an unsupported first one.
  for (const std::string& target : generator.Targets.items()) {
    if (!isTarget(target)) {
      return refuseValue(&Generator::Targets, target,
                         "a target is OS/ARCH, both of lowercase letters and digits, such as \"linux/amd64\"");
    }
  }
  // Before anything is built: Go fails for these only after the targets
  // before them were built.
  for (const std::string& target : generator.Targets.items()) {
    if (std::string problem = launcherTargetProblem(target); !problem.empty()) {
      return refuseValue(&Generator::Targets, target, problem);
    }
  }
  return {};
}

// Kept apart from refuseTargets because it needs the version of the builder's Go. The first
// dropped target is the one reported.
Error refuseTargetsGoDropped(const Generator& generator, std::string_view goVersion) {
  for (const std::string& target : generator.Targets.items()) {
    if (std::string problem = targetGoDroppedProblem(target, goVersion); !problem.empty()) {
      return refuseValue(&Generator::Targets, target, problem);
    }
  }
  return {};
}

}  // namespace tarvane
