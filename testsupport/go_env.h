#pragma once

// The environment under which the Go toolchain resolves a generated
// launcher's outside module without a network: a file:// module proxy built
// from Debian's sources by scripts/go-offline.sh, and a module and build cache
// shared by every test of the build directory so that they stay warm. The
// environment variable TARVANE_GO_OFFLINE, when set, names the directory that
// holds them in place of <build dir>/go-offline, so that another build
// directory can use the same warm caches.

#include <map>
#include <optional>
#include <string>

namespace tarvane::testing {

// GOPROXY, GOSUMDB, GOFLAGS, GOCACHE, GOMODCACHE, GOTOOLCHAIN and CGO_ENABLED,
// ready for RunOptions::environment. Builds the proxy in
// <that directory>/proxy on the first call; throws when that fails.
std::map<std::string, std::optional<std::string>> goOfflineEnvironment();

// The bin directory of the newest Go that Debian carries, which
// scripts/debian-go.sh unpacks into <build dir>/newest-go (the CTest fixture
// newest_go); empty when it is not there.
std::string newestGoBinDirectory();

// goOfflineEnvironment with the newest Go first on PATH and its telemetry
// off (Go 1.23 and later write counters under $HOME otherwise). Empty when
// newestGoBinDirectory is.
std::map<std::string, std::optional<std::string>> newestGoEnvironment();

// The Go toolchains that tests build launchers with, each test once per
// toolchain (a parameterised test, instantiated as MachineGo/... and
// NewestGo/...): the machine's, Debian 12's Go 1.19, and the newest Go that
// Debian carries.
enum class GoToolchain { machine, newest };

// What a build with the toolchain adds to goOfflineEnvironment(): nothing
// for the machine's, the newest Go's PATH and GOTELEMETRY for the newest;
// nothing at all when the newest is not there (the test reports
// MISSING_REAL_PART with missingGoToolchain()).
std::optional<std::map<std::string, std::optional<std::string>>> goToolchainEnvironment(GoToolchain toolchain);
std::string missingGoToolchain();

}  // namespace tarvane::testing
