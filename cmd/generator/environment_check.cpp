#include "cmd/generator/environment_check.h"

#include <string_view>
#include <vector>

#include "cmd/generator/generator.h"
#include "cmd/generator/make_environment.h"
#include "cmd/generator/options.h"
#include "platform/files/files.h"
#include "platform/text/go_quote.h"

namespace tarvane {

namespace {

// A flag of make's that a build cannot take, under its letter and its long
// name.
struct ForbiddenFlag {
  char letter;
  std::string_view name;
  std::string_view reason;
};
constexpr ForbiddenFlag kForbiddenFlags[] = {
    {'i', "ignore-errors", "make would go on after a failed step and end with 0"},
    {'e', "environment-overrides", "variables of the environment would override the build recipe's own"},
    {'t', "touch", "make would mark the launchers as built without building them"},
    {'E', "eval", "make would read makefile text of the environment's before the build recipe"},
};

std::string describe(const ForbiddenFlag& flag) {
  return "-" + std::string(1, flag.letter) + " (--" + std::string(flag.name) + "): " + std::string(flag.reason);
}

// Why make would misbuild under this MAKEFLAGS value; empty when it would not.
// Its command-line variables never reach make (makeEnvironment removes them).
std::string makeflagsProblem(std::string_view value) {
  for (const MakeflagsWord& word : makeflagsWords(value)) {
    if (word.kind != MakeflagsWord::Kind::option || word.text == "--") continue;
    if (word.text.starts_with("--")) {
      // make takes any unambiguous beginning of a long name for the name.
      const std::string_view name = std::string_view(word.text).substr(2, word.text.find('=') - 2);
      for (const ForbiddenFlag& flag : kForbiddenFlags) {
        if (!name.empty() && flag.name.starts_with(name)) return describe(flag);
      }
      continue;
    }
    for (std::size_t i = 1; i < word.text.size(); ++i) {
      const char letter = word.text[i];
      for (const ForbiddenFlag& flag : kForbiddenFlags) {
        if (flag.letter == letter) return describe(flag);
      }
      // The rest of the word is the letter's argument.
      if (kLettersWithArgument.find(letter) != std::string_view::npos) break;
    }
  }
  return {};
}

// Why the recipe's shell or cmd would not read `docker` as one program path.
const char* dockerProblem(std::string_view docker, Host host) {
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

Error checkBuildEnvironment(const Generator& generator, const EnvironmentLookup& lookup,
                            const std::string& workingDirectory, Host host) {
  for (const char* name : {"MAKEFLAGS", "GNUMAKEFLAGS"}) {
    const std::string value = lookup(name).value_or("");
    if (std::string problem = makeflagsProblem(value); !problem.empty()) return refuse(name, value, problem);
  }
  if (!generator.Embed) return {};
  const std::optional<std::string> docker = lookup("DOCKER");
  const std::string recipes = dockerForRecipe(docker, workingDirectory).value_or("");
  if (const char* problem = dockerProblem(recipes, host); problem != nullptr) {
    const std::string value = docker.value_or("");
    return refuse("DOCKER", value, recipes == value ? problem : problem + (" (as " + text::quote(recipes) + ")"));
  }
  // Go reads the directory of the package that embeds the image as a
  // pattern. It puts a backslash before every "*?[]" in it: on POSIX, where a
  // backslash escapes, one already there escapes what follows; on Windows,
  // where it is the separator, each "[" and "]" so marked splits the name.
  if (host == Host::windows) {
    // Where GetTempPath looks, in its order (Windows names hold no "*?").
    for (const char* name : {"TMP", "TEMP", "USERPROFILE"}) {
      const std::optional<std::string> value = lookup(name);
      if (!value || value->empty()) continue;
      if (value->find_first_of("[]") != std::string::npos) {
        return refuse(name, *value,
                      "Go would read the directory of the embedded image as a pattern, and on Windows it cannot "
                      "take '[' or ']' in one literally: give a temporary directory without them");
      }
      break;
    }
    return {};
  }
  const std::string temporary = lookup("TMPDIR").value_or("");
  if (!temporary.empty()) {
    const std::string scratchParent = files::absolutePath(workingDirectory, temporary);
    if (scratchParent.find('\\') != std::string::npos) {
      return refuse("TMPDIR", temporary,
                    "Go would read the directory of the embedded image, " + text::quote(scratchParent) +
                        ", as a pattern in which a backslash escapes: give a temporary directory without one");
    }
  }
  return {};
}

}  // namespace tarvane
