#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/files/files.h"

namespace tarvane {

struct Generator;

// The file name of the launcher that a run named `name` builds for `target`
// (OS/ARCH): NAME-OS-ARCH, with ".exe" for windows. The recipe
// (cmd/templates/Makefile.tmpl) spells the same name in make's terms; every
// other place takes it from here.
std::string launcherFileName(std::string_view name, std::string_view target);

// The launchers a run asks for, at OUTPUT/launcherFileName, and after the build the proof that each was written by it:
// make can end with 0 having built nothing (MAKEFLAGS=n), ignored a failure (MAKEFLAGS=i), written elsewhere
// (MAKEFLAGS=e with OUTPUT in the environment), or let go build put the program inside a directory that stands at a
// launcher's path.
class LauncherCheck {
 public:
  // Stamps every launcher's path as it is before the build.
  explicit LauncherCheck(const Generator& generator);

  // Refuses, before the build, anything but a regular file at a launcher's
  // path: go build would write through a link into another place, wait for
  // ever on a named pipe, or leave a stray file inside a directory.
  Error refuseOtherFiles() const;

  // Success when every path holds a regular file written since its stamp;
  // otherwise an error that names each of the others and why.
  Error verify() const;

 private:
  std::vector<std::pair<std::string, files::FileStamp>> before_;
};

}  // namespace tarvane
