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

// The operating systems a launcher is built for: those of Go's targets for
// which the launcher's source builds on every architecture (Go 1.19 with
// CGO_ENABLED=0).
inline constexpr std::string_view kLauncherSystems[] = {
    "aix", "darwin", "dragonfly", "freebsd", "illumos", "linux", "netbsd", "openbsd", "solaris", "windows",
};

// The other operating systems Go knows, for which no launcher is built.
struct OtherGoSystem {
  std::string_view os;
  std::string_view why;
};
inline constexpr OtherGoSystem kOtherGoSystems[] = {
    {"android", "linking needs cgo and the system's own C toolchain, but for android/arm64"},
    {"ios", "linking needs cgo and the system's own C toolchain"},
    {"js", "Go has no SIGHUP there, which the launcher passes on to the container"},
    {"plan9", "Go has no SIGQUIT there, which the launcher passes on to the container"},
    {"wasip1",
     "known to Go 1.21 and later: a WebAssembly module under WASI cannot start a program, and a launcher "
     "starts docker"},
};

// The targets of the systems above that newer Go no longer builds: from the
// Go 1.`dropped` on (its own table of ports, internal/platform).
struct TargetGoDropped {
  std::string_view target;
  int dropped;
};
inline constexpr TargetGoDropped kTargetsGoDropped[] = {
    {"windows/arm", 26},
    {"openbsd/mips64", 27},
};

// Why no launcher can be built for the target OS/ARCH; empty when one can.
// An architecture Go does not know still fails in go build.
std::string launcherTargetProblem(std::string_view target);

// Why the Go of version `goVersion` (GOVERSION, "go1.27.4") no longer builds
// `target` (kTargetsGoDropped); empty when it does, or when its version is
// not known.
std::string targetGoDroppedProblem(std::string_view target, std::string_view goVersion);

// Refuses a target that is not OS/ARCH, or of a system no launcher is
// built for; the error names --target and the target.
Error refuseTargets(const Generator& generator);

// Refuses a target that the builder's Go of version `goVersion` no longer
// builds.
Error refuseTargetsGoDropped(const Generator& generator, std::string_view goVersion);

}  // namespace tarvane
