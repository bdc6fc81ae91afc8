#include "cmd/generator/make_environment.h"

#include <utility>

#include "cmd/generator/recipe_names.h"
#include "platform/files/files.h"

namespace tarvane {

namespace {

// The variables make itself reads or sets, besides the names beginning with
// "." (.SHELLFLAGS, .RECIPEPREFIX, .DEFAULT_GOAL, .EXTRA_PREREQS, ...).
// MAKEFLAGS, GNUMAKEFLAGS (rewritten) and MAKELEVEL are left to make.
constexpr std::string_view kMakesOwn[] = {
    "MAKEFILES",        "VPATH",         "GPATH",         "MAKESHELL",
    "MAKEOVERRIDES",    "MFLAGS",        "MAKE",          "MAKE_COMMAND",
    "MAKECMDGOALS",     "MAKEFILE_LIST", "MAKE_RESTARTS", "MAKE_VERSION",
    "MAKE_HOST",        "CURDIR",        "SUFFIXES",      "-*-command-variables-*-",
    "-*-eval-flags-*-",
};

// What a launcher is built for whatever the builder set for their own
// programs: every machine of its target.
constexpr std::pair<std::string_view, std::string_view> kPortableBaseline[] = {
    {"GOAMD64", "v1"},         {"GO386", "sse2"},     {"GOARM", "5"},       {"GOMIPS", "hardfloat"},
    {"GOMIPS64", "hardfloat"}, {"GOPPC64", "power8"}, {"CGO_ENABLED", "0"},
};

bool isMakesOwn(std::string_view name, Host host) {
  if (name.starts_with('.')) return true;
  // make on Windows takes SHELL from the environment; elsewhere it never does.
  if (name == "SHELL") return host == Host::windows;
  for (std::string_view own : kMakesOwn) {
    if (name == own) return true;
  }
  return false;
}

// Whether an option word of single letters leaves its argument to the next
// word.
bool takesTheNextWord(std::string_view word) {
  if (word.starts_with("--")) return false;
  for (std::size_t i = 1; i < word.size(); ++i) {
    const std::size_t letter = kLettersWithArgument.find(word[i]);
    if (letter != std::string_view::npos) return letter < 6 && i + 1 == word.size();
  }
  return false;
}

}  // namespace

std::vector<MakeflagsWord> makeflagsWords(std::string_view value) {
  std::vector<MakeflagsWord> words;
  MakeflagsWord word{MakeflagsWord::Kind::other, "", ""};
  bool inWord = false;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i == value.size() || value[i] == ' ' || value[i] == '\t') {
      if (inWord) words.push_back(word);
      word = {MakeflagsWord::Kind::other, "", ""};
      inWord = false;
      continue;
    }
    if (value[i] == '\\' && i + 1 < value.size()) word.raw += value[i++];
    word.raw += value[i];
    word.text += value[i];
    inWord = true;
  }
  bool onlyAssignments = false;
  bool argumentNext = false;
  for (std::size_t w = 0; w < words.size(); ++w) {
    MakeflagsWord& item = words[w];
    const bool assignment = item.text.find('=') != std::string::npos;
    if (argumentNext) {
      item.kind = MakeflagsWord::Kind::argument;
      argumentNext = false;
    } else if (!onlyAssignments && w == 0 && !item.text.starts_with('-') && !assignment) {
      // A first word without a dash or "=" is a cluster of letters.
      item.text.insert(0, "-");
      item.kind = MakeflagsWord::Kind::option;
      argumentNext = takesTheNextWord(item.text);
    } else if (!onlyAssignments && item.text.starts_with('-')) {
      item.kind = MakeflagsWord::Kind::option;
      onlyAssignments = item.text == "--";
      argumentNext = takesTheNextWord(item.text);
    } else if (assignment) {
      item.kind = MakeflagsWord::Kind::assignment;
    }
  }
  return words;
}

std::string withoutAssignments(std::string_view makeflags) {
  std::vector<std::string> kept;
  for (MakeflagsWord& word : makeflagsWords(makeflags)) {
    if (word.kind != MakeflagsWord::Kind::assignment) kept.push_back(std::move(word.raw));
  }
  // Nothing but the "--" that introduced the assignments is left of them.
  if (!kept.empty() && kept.back() == "--") kept.pop_back();
  std::string result;
  for (const std::string& word : kept) {
    if (!result.empty()) result += ' ';
    result += word;
  }
  return result;
}

bool dockerIsRelativePath(const std::optional<std::string>& docker) {
  if (!docker || files::isAbsolute(*docker)) return false;
  return docker->find('/') != std::string::npos || docker->find(files::separator()) != std::string::npos;
}

std::optional<std::string> dockerForRecipe(const std::optional<std::string>& docker,
                                           const std::string& workingDirectory) {
  if (!dockerIsRelativePath(docker)) return docker;
  return files::absolutePath(workingDirectory, *docker);
}

std::map<std::string, std::optional<std::string>> makeEnvironment(const std::vector<std::string>& names,
                                                                  const EnvironmentLookup& lookup,
                                                                  const std::string& scratch,
                                                                  const std::string& workingDirectory, Host host) {
  std::map<std::string, std::optional<std::string>> environment;
  const RecipeNames& recipe = carriedRecipeNames();
  for (const std::string& name : names) {
    // SHELL is the recipe's on Windows only, where make would take it from
    // the environment; make elsewhere never does (isMakesOwn).
    const bool recipes = recipe.assigned.contains(name) && !recipe.fromEnvironment.contains(name) && name != "SHELL";
    if (recipes || isMakesOwn(name, host)) environment[name] = std::nullopt;
  }
  if (std::optional<std::string> os = lookup("OS"); os && *os != "Windows_NT") environment["OS"] = std::nullopt;
  for (const char* name : {"MAKEFLAGS", "GNUMAKEFLAGS"}) {
    const std::optional<std::string> value = lookup(name);
    if (value && withoutAssignments(*value) != *value) environment[name] = withoutAssignments(*value);
  }
  if (std::optional<std::string> docker = lookup("DOCKER"); docker != dockerForRecipe(docker, workingDirectory)) {
    environment["DOCKER"] = dockerForRecipe(docker, workingDirectory);
  }
  // Go's work directories then go with the scratch directory, also when an
  // interrupt ends the build before Go could remove them.
  if (lookup("GOTMPDIR").value_or("").empty()) environment["GOTMPDIR"] = scratch;
  // The scratch module is a module of its own: no workspace of the user's
  // can hold it.
  environment["GOWORK"] = "off";
  for (const auto& [name, value] : kPortableBaseline) environment[std::string(name)] = std::string(value);
  environment["GOWASM"] = std::nullopt;
  // The recipe gives gzip its options itself (-n: the same archive for the
  // same image).
  if (lookup("GZIP")) environment["GZIP"] = std::nullopt;
  if (host == Host::windows) {
    const std::string temporary = scratch + "\\" + std::string(kMakeTemporaryDirectory);
    environment["TMP"] = temporary;
    environment["TEMP"] = temporary;
  }
  return environment;
}

}  // namespace tarvane
