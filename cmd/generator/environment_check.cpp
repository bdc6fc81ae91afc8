#include "cmd/generator/environment_check.h"

#include <string_view>
#include <vector>

#include "cmd/generator/generator.h"
#include "cmd/generator/options.h"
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

// Variables that a command-line assignment must not change: the recipe's
// own, those make itself acts on, and make's special ones (a leading ".").
// Others, such as a VERSION=1 that a calling make passes on, stay allowed.
constexpr std::string_view kRecipeVariables[] = {
    "NAME",      "OUTPUT", "MODULE", "IMAGE",     "SAVED_IMAGE",  "SOURCES",       "TARGETS",
    "DOCKER",    "os",     "arch",   "OS",        "BUILD_CMD",    "SHELL",         "MAKESHELL",
    "MAKEFILES", "VPATH",  "GPATH",  "MAKEFLAGS", "GNUMAKEFLAGS", "MAKEOVERRIDES", "MAKE",
};

// The name that an assignment such as "NAME=x", "NAME:=x" or "NAME += x"
// gives a value to.
std::string_view assignedName(std::string_view word) {
  std::string_view name = word.substr(0, word.find('='));
  while (!name.empty() && std::string_view(":+?! \t").find(name.back()) != std::string_view::npos) {
    name.remove_suffix(1);
  }
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  return name;
}

bool changesTheRecipe(std::string_view assignment) {
  const std::string_view name = assignedName(assignment);
  if (name.starts_with('.')) return true;
  for (std::string_view variable : kRecipeVariables) {
    if (name == variable) return true;
  }
  return false;
}

// The letters that take an argument: the rest of the word, or the next word
// when they end it (required), or only the rest of the word (optional).
constexpr std::string_view kLettersWithArgument = "CfIoWE";
constexpr std::string_view kLettersWithOptionalArgument = "jlO";

std::string describe(const ForbiddenFlag& flag) {
  return "-" + std::string(1, flag.letter) + " (--" + std::string(flag.name) + "): " + std::string(flag.reason);
}

// The words of a MAKEFLAGS value as make splits them: at blanks, where a
// backslash keeps the next character in the word.
std::vector<std::string> makeflagsWords(std::string_view value) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    if (c == '\\' && i + 1 < value.size()) ++i;
    word += value[i];
    inWord = true;
  }
  if (inWord) words.push_back(word);
  return words;
}

// Why make would misbuild under this MAKEFLAGS value; empty when it would not.
std::string makeflagsProblem(std::string_view value) {
  std::vector<std::string> words = makeflagsWords(value);
  // A first word without a dash or "=" is a cluster of letters.
  if (!words.empty() && !words[0].starts_with('-') && words[0].find('=') == std::string::npos) {
    words[0].insert(0, "-");
  }
  bool onlyAssignments = false;
  for (std::size_t w = 0; w < words.size(); ++w) {
    const std::string& word = words[w];
    if (onlyAssignments || !word.starts_with('-')) {
      if (word.find('=') != std::string::npos && changesTheRecipe(word)) {
        return "the assignment " + text::quote(word) + " would override a variable of the build recipe";
      }
      continue;
    }
    if (word == "--") {
      onlyAssignments = true;
      continue;
    }
    if (word.starts_with("--")) {
      // make takes any unambiguous beginning of a long name for the name.
      const std::string_view name = std::string_view(word).substr(2, word.find('=') - 2);
      for (const ForbiddenFlag& flag : kForbiddenFlags) {
        if (!name.empty() && flag.name.starts_with(name)) return describe(flag);
      }
      continue;
    }
    for (std::size_t i = 1; i < word.size(); ++i) {
      const char letter = word[i];
      for (const ForbiddenFlag& flag : kForbiddenFlags) {
        if (flag.letter == letter) return describe(flag);
      }
      if (kLettersWithArgument.find(letter) != std::string_view::npos) {
        if (i + 1 == word.size()) ++w;  // the next word is the argument
        break;
      }
      if (kLettersWithOptionalArgument.find(letter) != std::string_view::npos) break;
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

Error checkBuildEnvironment(const Generator& generator, const EnvironmentLookup& lookup, Host host) {
  for (const char* name : {"MAKEFLAGS", "GNUMAKEFLAGS"}) {
    const std::string value = lookup(name).value_or("");
    if (std::string problem = makeflagsProblem(value); !problem.empty()) return refuse(name, value, problem);
  }
  if (const std::string makefiles = lookup("MAKEFILES").value_or(""); !makefiles.empty()) {
    return refuse("MAKEFILES", makefiles, "make would read these makefiles before the build recipe");
  }
  if (generator.Embed) {
    const std::string docker = lookup("DOCKER").value_or("");
    if (const char* problem = dockerProblem(docker, host); problem != nullptr) {
      return refuse("DOCKER", docker, problem);
    }
  }
  return {};
}

}  // namespace tarvane
