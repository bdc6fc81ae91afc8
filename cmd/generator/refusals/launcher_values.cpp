// The values only the launcher's docker run line takes, by docker run's own
// rules.

#include "cmd/generator/refusals/launcher_values.h"

#include <cctype>
#include <string>

#include "cmd/generator/record/generator.h"
#include "cmd/generator/record/options.h"
#include "cmd/generator/refusals/volume_rules.h"
#include "platform/files/path_syntax.h"

namespace tarvane {

// Tests run from form to meaning: absolute first, then stray colons, then the cleaned path, so
// "src" is reported as relative and never reaches cleanPath.
std::string workdirProblem(std::string_view workdir) {
  if (workdir.empty()) return {};
  std::string_view path = workdir;
  // The size test guards the three indexes. "C:work" has no separator after the colon, so it
  // counts as relative and is refused below.
  const bool windowsDrive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
                            path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  // Without the drive, "C:\a:b" becomes "\a:b", and the colon search below finds only a colon that
  // is really extra.
  if (windowsDrive) path.remove_prefix(2);
  if (!path.starts_with('/') && !windowsDrive) {
    return "the working directory in the container must be an absolute path, such as \"/work\"";
  }
  if (path.find(':') != std::string_view::npos) {
    return "a ':' would split the volume that mounts the current directory there";
  }
  // Docker mounts nothing over the container's root ("destination can't be
  // '/'"), however the path spells it.
  const std::string clean = windowsDrive ? files::cleanPath(workdir.substr(2), files::windowsPaths)
                                         : files::cleanPath(workdir, files::posixPaths);
  // "/src/.." cleans to "/" and "C:\.." to a lone separator, which may be either slash.
  if (clean == "/" || clean == "\\") {
    return "the current directory cannot be mounted over the container's root; choose a directory such as \"/work\"";
  }
  return {};
}

std::string environmentEntryProblem(std::string_view entry) {
  // The empty test must come first, since front() on an empty view is undefined.
  if (entry.empty() || entry.front() == '=') return "an entry is NAME or NAME=VALUE, with a name before any \"=\"";
  return {};
}

// Stops at the first problem, in the order working directory, environment, volumes.
Error refuseLauncherValues(const Generator& generator) {
  if (std::string problem = workdirProblem(generator.Workdir); !problem.empty()) {
    return refuseValue(&Generator::Workdir, generator.Workdir, problem);
  }
  for (const std::string& entry : generator.Env.items()) {
    if (std::string problem = environmentEntryProblem(entry); !problem.empty()) {
      // Passes the single entry, so the message quotes "=x" and not the whole list.
      return refuseValue(&Generator::Env, entry, problem);
    }
  }
  for (const std::string& volume : generator.Volumes.items()) {
    if (std::string problem = volumeProblem(volume); !problem.empty()) {
      return refuseValue(&Generator::Volumes, volume, problem);
    }
  }
  return {};
}

}  // namespace tarvane
