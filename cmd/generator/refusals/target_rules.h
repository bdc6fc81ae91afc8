#pragma once

// The targets a launcher is built for: OS/ARCH as the recipe splits it into
// GOOS and GOARCH, of a system for which the launcher's source builds, and
// not one that the builder's Go no longer builds. Refused before anything is
// built: Go itself fails for them only after the targets before them.

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace tarvane {

struct Generator;

// OS "/" ARCH, both non-empty lowercase letters and digits.
bool isTarget(std::string_view target);

// Why no launcher can be built for the target OS/ARCH, by the table of
// targets (targets/targets.h): its system's reason, and the systems a
// launcher is built for; empty when one can. An architecture Go does not
// know still fails in go build.
std::string launcherTargetProblem(std::string_view target);

// Why the Go of version `goVersion` (GOVERSION, "go1.27.4") no longer builds
// `target` (a target's row in targets/targets.h names the release that
// dropped it); empty when it does, or when its version is not known.
std::string targetGoDroppedProblem(std::string_view target, std::string_view goVersion);

// Refuses a target that is not OS/ARCH, or of a system no launcher is
// built for; the error names --target and the target.
Error refuseTargets(const Generator& generator);

// Refuses a target that the builder's Go of version `goVersion` no longer
// builds.
Error refuseTargetsGoDropped(const Generator& generator, std::string_view goVersion);

}  // namespace tarvane
