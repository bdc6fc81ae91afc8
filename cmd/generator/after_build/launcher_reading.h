#pragma once

// What the checks after the build learn by reading all of a launcher's
// bytes, which the rows of launcher_rules.h then judge: its Go build ID and
// whether its bytes still hash to the content ID that ends it, and for
// darwin/arm64 its code signature. The slow part of the checks: a launcher
// that carries an image is hundreds of megabytes, so the launchers of a run
// are read at once, each hash on a thread of its own.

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
  // The file's content hash for its build ID; not taken of a file written
  // anew during the run (writtenAnew).
  ContentHash content;
  bool writtenAnew = false;
  std::optional<MachO> signature;  // darwin/arm64 only
};

// One launcher to read: its bytes, its headers and its target (OS/ARCH).
// `writtenAnew`: another file than stood at its path when the run began, or
// the first: go build wrote it during the run, hashed these very bytes for
// its content ID, and only a file it kept (touched, or left alone) can hold
// other bytes than it wrote.
struct LauncherToRead {
  const ByteSource* file;
  const Executable* executable;
  std::string_view target;
  bool writtenAnew = false;
};

// Reads `launcher`: its build ID, the content hash for it unless written
// anew, and for darwin/arm64 its code signature; each hash ends early when
// `stop` says so.
LauncherReading readLauncher(const LauncherToRead& launcher, const std::function<bool()>& stop = {});

// readLauncher of each, in that order, each hash (a content hash, a
// signature) a task of its own, on as many threads as the machine has
// processors (and tasks); `stop` is asked from all of them.
std::vector<LauncherReading> readLaunchers(std::span<const LauncherToRead> launchers,
                                           const std::function<bool()>& stop = {});

}  // namespace tarvane
