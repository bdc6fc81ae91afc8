// GNU make 4.3's options, which of them reach tarvane's make, and the reader
// of a MAKEFLAGS value that finds them.

#include "cmd/generator/environment/make_flags.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "platform/text/fields.h"

namespace tarvane {

namespace {

// Why a dropped option cannot reach the build: it changes what make runs,
// which files it reads, or whether a failed step counts.
constexpr std::string_view kChangesTheBuild = "it changes what make runs or whether a failure counts";

constexpr MakeOption kMakeOptions[] = {
    {'b', "", MakeArgument::none, "", false, "ignored by make"},
    {'m', "", MakeArgument::none, "", false, "ignored by make"},
    {'B', "always-make", MakeArgument::none, "", false, kChangesTheBuild},
    {'C', "directory", MakeArgument::required, "", false, "make would read another directory's makefile"},
    {'d', "", MakeArgument::none, "-d", false, "make's own debugging messages only"},
    {'\0', "debug", MakeArgument::optional, "--debug", false, "make's own debugging messages only"},
    {'e', "environment-overrides", MakeArgument::none, "", false,
     "variables of the environment would override the build recipe's own"},
    {'E', "eval", MakeArgument::required, "", false, "make would read makefile text before the build recipe"},
    {'f', "file makefile", MakeArgument::required, "", false, "make would read another makefile"},
    {'h', "help", MakeArgument::none, "", false, "make would print its help and build nothing"},
    {'i', "ignore-errors", MakeArgument::none, "", false, "make would go on after a failed step and end with 0"},
    {'I', "include-dir", MakeArgument::required, "", false, "make would look for included makefiles elsewhere"},
    {'j', "jobs", MakeArgument::number, "-j", false,
     "how many steps run at once; the recipe's steps wait for what they need"},
    {'\0', "jobserver-auth jobserver-fds", MakeArgument::required, "--jobserver-auth", false,
     "the calling make's job slots, shared with it"},
    {'k', "keep-going", MakeArgument::none, "-k", false,
     "other launchers are still built after a failed step; make still ends with a failure"},
    {'l', "load-average max-load", MakeArgument::number, "-l", false,
     "when make starts another step; the recipe's steps wait for what they need"},
    {'L', "check-symlink-times", MakeArgument::none, "", false, kChangesTheBuild},
    {'n', "just-print dry-run recon", MakeArgument::none, "", false, "make would build nothing"},
    {'o', "old-file assume-old", MakeArgument::required, "", false, "make would skip a step"},
    {'O', "output-sync", MakeArgument::optional, "-O", false,
     "how the output of steps that run at once is grouped: messages only"},
    {'p', "print-data-base", MakeArgument::none, "", false, "make would print its whole database into the output"},
    {'q', "question", MakeArgument::none, "", false, "make would build nothing"},
    {'r', "no-builtin-rules", MakeArgument::none, "", false, kChangesTheBuild},
    {'R', "no-builtin-variables", MakeArgument::none, "", false, kChangesTheBuild},
    {'s', "silent quiet", MakeArgument::none, "-s", false, "make does not echo the steps it runs: messages only"},
    {'\0', "no-silent", MakeArgument::none, "-s", true, "cancels -s"},
    {'S', "no-keep-going stop", MakeArgument::none, "-k", true, "cancels -k"},
    {'t', "touch", MakeArgument::none, "", false, "make would mark the launchers as built without building them"},
    {'\0', "trace", MakeArgument::none, "--trace", false, "make says why it runs each step: messages only"},
    {'v', "version", MakeArgument::none, "", false, "make would print its version and build nothing"},
    {'w', "print-directory", MakeArgument::none, "-w", false, "make names the directory it works in: messages only"},
    {'\0', "no-print-directory", MakeArgument::none, "--no-print-directory", false,
     "make does not name the directory it works in: messages only"},
    {'W', "what-if new-file assume-new", MakeArgument::required, "", false, "make would run steps it need not run"},
    {'\0', "warn-undefined-variables", MakeArgument::none, "--warn-undefined-variables", false,
     "make warns of variables that are not set: messages only"},
    {'\0', "sync-mutex", MakeArgument::required, "", false,
     "the calling make's lock for grouped output on Windows, of no use to another make"},
};

bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A job count make takes: a positive whole number.
bool isJobCount(std::string_view text) {
  return isDigits(text) && text.find_first_not_of('0') != std::string_view::npos;
}

// A load make takes: "2", "2.5", ".5".
bool isLoad(std::string_view text) {
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return isDigits(text);
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = text.substr(point + 1);
  return (whole.empty() || isDigits(whole)) && (fraction.empty() || isDigits(fraction)) && text.size() > 1;
}

// Debug levels make takes: comma-separated words whose first letters name
// a level (a, b, i, j, m, n, p, v, w); make stops at any other.
bool isDebugLevels(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    if (word.empty() || std::string_view("abijmnpvw").find(word[0]) == std::string_view::npos) return false;
    if (!std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return false;
    start = end + 1;
  }
  return true;
}

// A jobserver's name as a calling make writes it: "3,4" (file
// descriptors), "fifo:/tmp/GMfifo12" (make 4.4), "gmake_semaphore_12"
// (Windows).
bool isJobserver(std::string_view text) {
  if (text.empty() || text[0] == '-') return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("_,:./+-").find(c) != std::string_view::npos;
  });
}

// Whether `argument` may follow `option` into the new MAKEFLAGS; an
// option without one is always taken.
bool acceptsArgument(const MakeOption& option, const std::optional<std::string>& argument) {
  if (!argument) return option.argument != MakeArgument::required;
  switch (option.letter) {
    case 'j': return isJobCount(*argument);
    case 'l': return isLoad(*argument);
    case 'O': return *argument == "none" || *argument == "line" || *argument == "target" || *argument == "recurse";
    default: break;
  }
  if (option.passesAs == "--debug") return isDebugLevels(*argument);
  if (option.passesAs == "--jobserver-auth") return isJobserver(*argument);
  return false;
}

// The words of a MAKEFLAGS value as make splits them: blanks separate, a
// backslash keeps the character after it in the word.
std::vector<std::string> makeflagsWords(std::string_view value) {
  std::vector<std::string> words;
  bool inWord = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == ' ' || value[i] == '\t') {
      inWord = false;
      continue;
    }
    if (!inWord) words.emplace_back();
    inWord = true;
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    words.back() += value[i];
  }
  return words;
}

// Whether `names` (blank-separated) holds `name` exactly, or one beginning
// with `prefix`.
bool namesHold(std::string_view names, std::string_view wanted, bool prefix) {
  for (std::string_view name : text::fields(names)) {
    if (prefix ? name.starts_with(wanted) : name == wanted) return true;
  }
  return false;
}

// The option a long name names: exactly, or as the beginning of the names
// of one option alone; none for an unknown or ambiguous one.
const MakeOption* optionNamed(std::string_view name) {
  if (name.empty()) return nullptr;
  for (const MakeOption& option : kMakeOptions) {
    if (namesHold(option.names, name, false)) return &option;
  }
  const MakeOption* found = nullptr;
  for (const MakeOption& option : kMakeOptions) {
    if (!namesHold(option.names, name, true)) continue;
    if (found != nullptr) return nullptr;
    found = &option;
  }
  return found;
}

const MakeOption* optionLettered(char letter) {
  for (const MakeOption& option : kMakeOptions) {
    if (option.letter != '\0' && option.letter == letter) return &option;
  }
  return nullptr;
}

// The options that pass, by what they pass as, each with its argument.
using Passing = std::map<std::string_view, std::optional<std::string>>;

void take(const MakeOption& option, const std::optional<std::string>& argument, Passing& passing) {
  if (option.passesAs.empty() || !acceptsArgument(option, argument)) return;
  if (option.cancels) {
    passing.erase(option.passesAs);
  } else {
    passing[option.passesAs] = argument;
  }
}

// Whether make takes `word` for the argument of a number option that ends
// its word: digits for -j, a load for -l.
bool takesWordAsNumber(const MakeOption& option, const std::string& word) {
  if (option.letter == 'l')
    return !word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.');
  return std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The argument that make takes from the word after an option's own, which
// it then skips: any word for a required argument, a number for -j and -l.
std::optional<std::string> argumentAfter(const MakeOption& option, const std::vector<std::string>& words,
                                         std::size_t& w) {
  if (w + 1 >= words.size()) return std::nullopt;
  const bool takes = option.argument == MakeArgument::required ||
                     (option.argument == MakeArgument::number && takesWordAsNumber(option, words[w + 1]));
  if (!takes) return std::nullopt;
  return words[++w];
}

// Reads `value` as make reads it from the environment into `passing`.
void readMakeflags(std::string_view value, Passing& passing) {
  std::vector<std::string> words = makeflagsWords(value);
  if (words.empty()) return;
  if (!words[0].starts_with('-') && words[0].find('=') == std::string::npos) words[0] = "-" + words[0];
  for (std::size_t w = 0; w < words.size(); ++w) {
    const std::string& word = words[w];
    if (word == "--") return;  // the rest are variables and goals
    // make expands a reference before it reads the words; what it would
    // read there is not this word.
    if (word.find('$') != std::string::npos) continue;
    if (word.size() < 2 || word[0] != '-') continue;
    if (word[1] == '-') {
      const std::size_t equals = word.find('=');
      const MakeOption* option = optionNamed(std::string_view(word).substr(2, equals - 2));
      if (option == nullptr) continue;
      if (equals == std::string::npos) {
        take(*option, argumentAfter(*option, words, w), passing);
      } else if (option->argument != MakeArgument::none) {
        take(*option, word.substr(equals + 1), passing);
      }
      continue;
    }
    for (std::size_t i = 1; i < word.size(); ++i) {
      const MakeOption* option = optionLettered(word[i]);
      if (option == nullptr) continue;
      if (option->argument == MakeArgument::none) {
        take(*option, std::nullopt, passing);
        continue;
      }
      // The rest of the word is the argument.
      take(*option, i + 1 < word.size() ? word.substr(i + 1) : argumentAfter(*option, words, w), passing);
      break;
    }
  }
}

}  // namespace

std::span<const MakeOption> makeOptions() { return kMakeOptions; }

std::optional<std::string> makeflagsForBuild(const std::optional<std::string>& gnumakeflags,
                                             const std::optional<std::string>& makeflags) {
  Passing passing;
  if (gnumakeflags) readMakeflags(*gnumakeflags, passing);
  if (makeflags) readMakeflags(*makeflags, passing);
  if (passing.empty()) return std::nullopt;
  std::string result;
  for (const MakeOption& option : kMakeOptions) {
    const auto found = passing.find(option.passesAs);
    if (option.cancels || found == passing.end()) continue;
    if (!result.empty()) result += ' ';
    result += option.passesAs;
    if (found->second) {
      if (option.passesAs.starts_with("--")) result += '=';
      result += *found->second;
    }
    passing.erase(found);
  }
  return result;
}

}  // namespace tarvane
