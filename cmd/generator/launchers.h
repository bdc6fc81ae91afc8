#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/generator/executable.h"
#include "platform/base/error.h"
#include "platform/files/files.h"

namespace tarvane {

struct Generator;

// The file name of the launcher that a run named `name` builds for `target`
// (OS/ARCH): NAME-OS-ARCH, with ".exe" for windows. The recipe
// (cmd/templates/Makefile.tmpl) spells the same name in make's terms; every
// other place takes it from here.
std::string launcherFileName(std::string_view name, std::string_view target);

// The build settings that decide which machines a launcher for `arch` (a
// GOARCH) runs on, at the portable baseline a launcher is built with
// (GOAMD64=v1, GO386=sse2, GOARM=5, GOMIPS=hardfloat, …). Empty key for an
// architecture without such a setting.
struct PortableLevel {
  std::string_view key;
  std::string_view value;
};
PortableLevel portableLevel(std::string_view arch);

// Why the executable `file` is not a launcher for `target` (OS/ARCH) built
// from the Go module `module`; empty when it is one. It checks, in this order:
// - the format of the OS (Mach-O for darwin and ios, PE for windows, XCOFF
//   for aix, ELF for every other) and the CPU of the ARCH, from the headers;
// - Go's build information: GOOS and GOARCH of the target, the main package
//   `module`, CGO_ENABLED=0, and the portable level of the ARCH or a lower
//   one, which runs on more machines (absent is accepted, as Go leaves out a
//   level that is its own default);
// - for darwin/arm64, an intact code signature (the only check that reads
//   the whole file).
// The text reads "WHAT IT IS, not WHAT IT SHOULD BE: LIKELY CAUSE", e.g.
//   a PE program for amd64, not a Mach-O program for darwin/amd64: sh.exe on
//   the search path runs the recipe instead of cmd, and go build built for
//   the host
//   no program (no ELF, Mach-O or PE header), not an ELF program for
//   linux/amd64: make wrote something else at the launcher's path
//   a Go program built with GOAMD64=v3, not GOAMD64=v1: GOAMD64 of the
//   builder's environment reached go build; the launcher would not start on
//   every amd64 machine
// The texts are asserted whole in launchers_test.cpp.
std::string launcherMismatch(const ByteSource& file, std::string_view target, std::string_view module);

// The launchers a run asks for, at OUTPUT/launcherFileName, and after the
// build the check of each: make can end with 0 having built nothing
// (MAKEFLAGS=n), written elsewhere, built for the host instead of the target
// (a Windows make that runs the recipe with sh.exe), or with the builder's
// own settings (GOAMD64=v3); and a link can be planted at a launcher's path
// while make runs.
class LauncherCheck {
 public:
  // Stamps every launcher's path as it is before the build.
  explicit LauncherCheck(const Generator& generator);

  // Refuses, before the build, anything but a regular file at a launcher's
  // path: go build would write through a link into another place, wait for
  // ever on a named pipe, or leave a stray file inside a directory.
  Error refuseOtherFiles() const;

  // Success when every path holds a regular file (a link is not followed)
  // that changed since its stamp and is a launcher of its target
  // (launcherMismatch). The stamp tells a file written since the run began,
  // not by whom: another run into the same paths at the same time can write
  // them, and only a launcher of another module or target shows it.
  // Otherwise an error, status 1: the paths not written, on one line
  //   make ended with status 0 without writing every launcher: PATH (not
  //   found), PATH (unchanged since this run began)
  // then a line for every other launcher that fails: "PATH is a symbolic
  // link, not a launcher: …", or "PATH is " and its launcherMismatch.
  Error verify() const;

 private:
  struct Launcher {
    std::string path;
    std::string target;
    files::FileStamp before;
  };
  std::vector<Launcher> launchers_;
  std::string module_;
};

}  // namespace tarvane
