#pragma once

// What the checks after the build learn by reading all of a launcher's
// bytes, which the rows of launcher_rules.h then judge: its Go build ID and
// whether its bytes still hash to the content ID that ends it, and for
// darwin/arm64 its code signature. The slow part of the checks: a launcher
// that carries an image is hundreds of megabytes, so the launchers of a run
// are read at once, each on a thread of its own.

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cmd/generator/formats/code_signature.h"
#include "cmd/generator/formats/executable.h"
#include "cmd/generator/formats/go_build_id.h"

namespace tarvane {

struct LauncherReading {
  GoBuildId buildId;
  ContentHash content;             // of the file, for its build ID
  std::optional<MachO> signature;  // darwin/arm64 only
};

// Reads `file`, a program for `target` (OS/ARCH) whose headers say
// `executable`: its build ID, the content hash for it (ended early when
// `stop` says so), and for darwin/arm64 its code signature.
LauncherReading readLauncher(const ByteSource& file, const Executable& executable, std::string_view target,
                             const std::function<bool()>& stop = {});

// One launcher to read: its bytes, its headers and its target.
struct LauncherToRead {
  const ByteSource* file;
  const Executable* executable;
  std::string_view target;
};

// readLauncher of each, in that order, on as many threads as the machine
// has processors (and launchers); `stop` is asked from all of them.
std::vector<LauncherReading> readLaunchers(std::span<const LauncherToRead> launchers,
                                           const std::function<bool()>& stop = {});

}  // namespace tarvane
