#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/generator/after_build/launcher_rules.h"
#include "platform/base/error.h"
#include "platform/files/files.h"

namespace tarvane {

struct Generator;

// The file name of the launcher that a run named `name` builds for `target`
// (OS/ARCH): NAME-OS-ARCH, with ".exe" for windows. The recipe
// (cmd/templates/Makefile.tmpl) spells the same name in make's terms; every
// other place takes it from here.
std::string launcherFileName(std::string_view name, std::string_view target);

// The launchers a run asks for, at OUTPUT/launcherFileName, and after the
// build the check of each: make can end with 0 having built nothing (a go
// build that only prints its plan), written elsewhere, built for the host
// instead of the target (a Windows make that runs the recipe with sh.exe),
// or with the builder's own settings (GOAMD64=v3); and a link can be
// planted at a launcher's path while make runs.
class LauncherCheck {
 public:
  // Stamps every launcher's path as it is before the build.
  explicit LauncherCheck(const Generator& generator);

  // Refuses, before the build, anything but a regular file at a launcher's
  // path: go build would write through a link into another place, wait for
  // ever on a named pipe, or leave a stray file inside a directory.
  Error refuseOtherFiles() const;

  // Whether go build finds the unchanged launcher of `target` up to date:
  // exactly the launcher this build makes, which go build leaves as it is
  // and only tries to touch.
  using UpToDate = std::function<bool(std::string_view target)>;

  // Runs the checks of launcher_rules.h on every path: success when each
  // holds a regular file (a link is not followed) that is a launcher of its
  // target and that changed since its stamp, or that go build, asked by
  // `upToDate`, finds up to date. The stamp tells a file written since the
  // run began, not by whom: another run into the same paths at the same
  // time can write them, and only a launcher of another module or target
  // shows it. Otherwise an error, status 1: the paths not written, on one
  // line
  //   make ended with status 0 without writing every launcher: PATH (not
  //   found), PATH (unchanged since this run began)
  // then a line for every other launcher that fails: "PATH is a symbolic
  // link, not a launcher: …", or "PATH is " and its launcherMismatch. An
  // unchanged file counts as not written whatever else it fails. The
  // launchers are read whole at once (launcher_reading.h), asking `stop`
  // now and then; once it says so, what is left unread fails.
  Error verify(const UpToDate& upToDate = {}, const std::function<bool()>& stop = {}) const;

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
