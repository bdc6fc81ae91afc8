#pragma once

// The checks after the build, one row each, in the order they run: what is
// checked, what is refused, the likely cause, the test that shows it, and
// the function that checks it. LauncherCheck::verify (launcher_check.h) runs the
// rows on what stands at every launcher's path; launcherMismatch runs those
// that read a file's bytes. The documents' list of the checks is this table.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cmd/generator/after_build/launcher_reading.h"
#include "cmd/generator/formats/executable.h"
#include "cmd/generator/refusals/host_rules.h"

namespace tarvane {

// What is known of what stands at one launcher's path after the build.
struct LauncherFacts {
  std::string_view target, os, arch, module;
  Host host = thisHost;
  // The path: what stands there when it is not a regular file ("a symbolic
  // link", "a directory", ...; empty for a regular file or nothing), whether
  // anything does, and whether it is the file stamped before the build.
  std::string otherKind;
  bool found = true;
  bool unchanged = false;
  // Whether go build, asked again, finds an unchanged file up to date:
  // exactly the launcher this build makes. Asked last, and only of a file
  // that passes every other check.
  std::function<bool()> foundUpToDate;
  // The file: its bytes, what its headers say and what reading it whole
  // found; its permission bits where the host has them (POSIX).
  const ByteSource* file = nullptr;
  Executable executable;
  const LauncherReading* reading = nullptr;
  std::optional<std::uint32_t> mode;
};

struct LauncherCheckRow {
  enum class Stage {
    path,     // what stands at the path, before the file is opened
    file,     // the file's bytes (launcherMismatch)
    written,  // whether this run wrote the file, once it passed the rest
  };
  Stage stage;
  // A failure names the path among those make did not write ("not found",
  // "unchanged since this run began"); any other says what stands there.
  bool notWritten;
  std::string_view checks;   // what is checked
  std::string_view refuses;  // what is refused
  std::string_view cause;    // the likely cause
  std::string_view shownBy;  // the test that shows it
  // Why the launcher fails the check; empty when it passes.
  std::string (*mismatch)(const LauncherFacts& facts);
};

// The rows, in the order they run.
std::span<const LauncherCheckRow> launcherChecks();

// Why the executable `file` is not a launcher for `target` (OS/ARCH) built
// from the Go module `module` on `host`, by the first file row it fails;
// empty when it is one. The text reads "WHAT IT IS, not WHAT IT SHOULD BE:
// LIKELY CAUSE", e.g.
//   a PE program for amd64, not a Mach-O program for darwin/amd64: sh.exe on
//   the search path runs the recipe instead of cmd, and go build built for
//   the host
//   no program (no ELF, Mach-O or PE header), not an ELF program for
//   linux/amd64: make wrote something else at the launcher's path
//   a Go program built with GOAMD64=v3, not GOAMD64=v1: GOAMD64 of the
//   builder's environment reached go build; the launcher would not start on
//   every amd64 machine
// The texts are asserted whole in launcher_rules_test.cpp.
std::string launcherMismatch(const ByteSource& file, std::string_view target, std::string_view module,
                             Host host = thisHost);

// What is known of a launcher for `target` (OS/ARCH) of `module` on `host`
// before its path is looked at: a regular file that changed during the
// build, unread.
LauncherFacts launcherFacts(std::string_view target, std::string_view module, Host host = thisHost);

}  // namespace tarvane
