// The variables that name a program or a directory of the build
// (path_variables.h).

#include "cmd/generator/environment/path_variables.h"

#include "platform/files/files.h"
#include "platform/text/go_quote.h"

namespace tarvane {

namespace {

// Why the recipe's shell or cmd would not read `docker` as one program path.
const char* dockerSyntaxProblem(std::string_view docker, Host host) {
  for (char c : docker) {
    switch (c) {
      case '\r':
      case '\n': return "a line end would start a new line of the build recipe";
      case '"': return "'\"' would end the quoted program path in the build recipe";
      case '$': return "'$' would be read by make as a variable reference in the build recipe";
      case '`': return "'`' would be read as a command substitution in the build recipe";
      case '%': return "'%' would be read by cmd as the start of a variable in the build recipe";
      case '\\':
        if (host == Host::posix) return "a backslash would be read as an escape by the shell of the build recipe";
        break;
      default: break;
    }
  }
  return nullptr;
}

}  // namespace

bool dockerIsRelativePath(const std::optional<std::string>& docker) {
  if (!docker || files::isAbsolute(*docker)) return false;
  return docker->find('/') != std::string::npos || docker->find(files::separator()) != std::string::npos;
}

std::optional<std::string> dockerForRecipe(const std::optional<std::string>& docker,
                                           const std::string& workingDirectory) {
  if (!dockerIsRelativePath(docker)) return docker;
  return files::absolutePath(workingDirectory, *docker);
}

std::optional<VariableChange> dockerChange(const BuildSurroundings& run, const std::string& name) {
  const std::optional<std::string> docker = run.lookup(name);
  std::optional<std::string> recipes = dockerForRecipe(docker, run.workingDirectory);
  if (recipes == docker) return std::nullopt;
  return recipes;
}

std::optional<VariableChange> goTemporaryChange(const BuildSurroundings& run, const std::string& name) {
  if (run.scratch.empty() || !run.lookup(name).value_or("").empty()) return std::nullopt;
  return VariableChange(run.scratch);
}

std::optional<VariableChange> windowsTemporaryChange(const BuildSurroundings& run, const std::string&) {
  if (run.scratch.empty()) return std::nullopt;
  return VariableChange(run.scratch + "\\" + std::string(kMakeTemporaryDirectory));
}

std::string dockerProblem(const BuildSurroundings& run, const std::string& name) {
  if (!run.embed) return {};
  const std::optional<std::string> docker = run.lookup(name);
  const std::string recipes = dockerForRecipe(docker, run.workingDirectory).value_or("");
  const char* problem = dockerSyntaxProblem(recipes, run.host);
  if (problem == nullptr) return {};
  if (recipes == docker.value_or("")) return problem;
  return problem + (" (as " + text::quote(recipes) + ")");
}

std::string lineEndProblem(const BuildSurroundings& run, const std::string& name) {
  if (run.lookup(name).value_or("").find_first_of("\r\n") == std::string::npos) return {};
  return "a line end would split the paths that go build writes a line each into the files of its work";
}

// Go reads the directory of the package that embeds the image as a
// pattern. It puts a backslash before every "*?[]" in it: on POSIX, where a
// backslash escapes, one already there escapes what follows; on Windows,
// where it is the separator, each "[" and "]" so marked splits the name.
std::string posixTemporaryProblem(const BuildSurroundings& run, const std::string& name) {
  const std::string temporary = run.lookup(name).value_or("");
  if (!run.embed || temporary.empty()) return {};
  const std::string scratchParent = files::absolutePath(run.workingDirectory, temporary);
  if (scratchParent.find('\\') == std::string::npos) return {};
  return "Go would read the directory of the embedded image, " + text::quote(scratchParent) +
         ", as a pattern in which a backslash escapes: give a temporary directory without one";
}

std::string windowsTemporaryProblem(const BuildSurroundings& run, const std::string& name) {
  if (!run.embed) return {};
  // The first of them that is set is the temporary directory, as
  // GetTempPath finds it; Windows names hold no "*?".
  for (const char* candidate : {"TMP", "TEMP", "USERPROFILE"}) {
    const std::string value = run.lookup(candidate).value_or("");
    if (value.empty()) continue;
    if (name != candidate || value.find_first_of("[]") == std::string::npos) return {};
    return "Go would read the directory of the embedded image as a pattern, and on Windows it cannot take '[' or "
           "']' in one literally: give a temporary directory without them";
  }
  return {};
}

}  // namespace tarvane
