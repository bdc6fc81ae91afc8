#pragma once

// The grammars that the tools of the build apply to the values they are
// given: an image reference for docker, a module path for "go mod init", a
// target for the recipe's GOOS/GOARCH split. Checked before anything is
// created, so that a value is refused with a clear error instead of failing
// late, or of being read by docker or go as an option.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace tarvane {

struct BuildersGo;
struct Generator;

// A Docker image reference taken apart as Docker completes it: "alpine:3" is
// the domain "docker.io", the path "library/alpine" and the tag "3".
struct ImageReference {
  std::string domain;      // the registry host, "docker.io" when none is named
  std::string path;        // "library/alpine", "team/tool"
  std::string tag;         // empty when none is given
  std::string digest;      // "sha256:…", empty when none is given
  bool hostGiven = false;  // the reference named its registry host

  // DOMAIN/PATH, the name Docker's length limit counts.
  std::string name() const;
  // The full form, as Podman and the OCI annotations write it:
  // "docker.io/library/alpine:3".
  std::string full() const;
  // The familiar form, as Docker writes it: "alpine:3", "team/tool:1",
  // "localhost/x:1".
  std::string familiar() const;

  bool operator==(const ImageReference&) const = default;
};

// The reference `image` taken apart; nothing when it is not one (an image ID
// in hex is one: the name docker.io/library/HEX).
std::optional<ImageReference> parseImageReference(std::string_view image);

// Why `image` is not a Docker image reference; empty when it is one:
// [HOST[:PORT]/]PATH[:TAG][@DIGEST], the path of lowercase letters and digits
// joined by ".", "_", "__" or dashes, the digest a sha256, sha384 or sha512
// in lowercase hex. An image ID in hex is one too.
std::string imageReferenceProblem(std::string_view image);

// Why `path` is not a module path that "go mod init" accepts, in Go's words
// ("invalid char ' '"), or one that Go reserves or cannot build a launcher
// at ("std", "cmd/x", a standard library's name such as "fmt" or "net/x", a
// last element beginning with '-'); empty when it is one.
std::string modulePathProblem(std::string_view path);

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

// The launcher's values, by docker run's rules; each gives why the value
// would make every start of the launcher fail, or empty when it would not.
// A working directory (-w) is absolute in the container, "/..." or a Windows
// container's "C:\..." form, with no further ":" (it is mounted as
// "$PWD:WORKDIR"); empty means none.
std::string workdirProblem(std::string_view workdir);
// An environment entry (-e) has a name before any "=".
std::string environmentEntryProblem(std::string_view entry);
// A volume (-v): volume_rules.h.

// Refuses an image, module path or target that breaks its grammar, a digest
// with --embed, a launcher value above that docker run would refuse, and on
// hosts whose separator is "/" a backslash in the name or the output
// directory, which the recipe's shell would read as an escape. The error
// names the option and the value.
Error checkValueRules(const Generator& generator);

// Every refusal before anything is created: what make or the recipe's shell
// would read as syntax (recipe_rules.h), what the host would misread
// (host_rules.h), the grammars above, a default module path
// (Generator::moduleIsDefault) that is no module path, the variables of the
// program's environment that the build would misread (environment_rules.h),
// then, once the builder's Go has said what it is (builders_go.h, into
// `go`), a target it no longer builds and what it takes from its
// environment file. The first one found.
Error checkValues(const Generator& generator, BuildersGo* go);

}  // namespace tarvane
