// The working directory of a run (working_directory.h).

#include "cmd/generator/environment/working_directory.h"

#include <optional>

#include "cmd/generator/environment/path_variables.h"
#include "platform/base/host.h"
#include "platform/files/files.h"
#include "platform/text/go_quote.h"

namespace tarvane {

// Asks the system for the working directory first; a failure counts only if TMPDIR, on a POSIX
// host, or DOCKER holds a relative path. TMPDIR is looked at first, so it is the one named when
// both are relative.
Error workingDirectoryOfRun(const EnvironmentLookup& lookup, std::string* here) {
  const Error lookedUp = files::currentDirectory(here);
  if (lookedUp.ok()) return {};
  // Whatever the failed call left there, success from here on comes with an empty path.
  here->clear();
  const auto refuse = [&lookedUp](const char* name, const std::string& value) {
    return Error::failure("cannot find the current working directory for " + std::string(name) + " " +
                          text::quote(value) + " (give it as an absolute path): " + lookedUp.text());
  };
  // Only a POSIX host reads TMPDIR (files::temporaryDirectory).
  if (thisHost == Host::posix) {
    const std::string temporary = lookup("TMPDIR").value_or("");
    if (!temporary.empty() && !files::isAbsolute(temporary)) return refuse("TMPDIR", temporary);
  }
  // Dereferencing `docker` relies on dockerIsRelativePath being false for an unset variable.
  if (const std::optional<std::string> docker = lookup("DOCKER"); dockerIsRelativePath(docker)) {
    return refuse("DOCKER", *docker);
  }
  return {};
}

}  // namespace tarvane
