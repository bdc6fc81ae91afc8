// Go's flags, which of them reach the recipe's go commands, and the reader
// of a GOFLAGS value that finds them.

#include "cmd/generator/environment/go_flags.h"

#include <algorithm>
#include <vector>

#include "platform/text/fields.h"
#include "platform/text/utf8.h"

namespace tarvane {

namespace {

bool isBoolean(std::string_view value) {
  for (std::string_view spelling : {"1", "t", "T", "TRUE", "true", "True", "0", "f", "F", "FALSE", "false", "False"}) {
    if (value == spelling) return true;
  }
  return false;
}

std::optional<std::string> buildvcsValue(std::string_view value) {
  if (value.empty() || value == "auto" || isBoolean(value)) return std::string(value);
  return std::nullopt;
}

std::optional<std::string> modValue(std::string_view value) {
  if (value == "mod" || value == "readonly") return std::string(value);
  return std::nullopt;
}

std::optional<std::string> stepsValue(std::string_view value) {
  const bool decimal = std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (value.empty() || value.size() > 6 || !decimal || value[0] == '0') return std::nullopt;
  return std::string(value);
}

// -s and -w alone, as the linker's flags are split (blanks; a quote is
// more than they need), written as one word: -s, which leaves out the
// symbol table and with it (Go 1.22 and later; before, on every target but
// darwin) the debugging information, or -w, which leaves out that alone.
std::optional<std::string> strippingValue(std::string_view value) {
  bool symbols = false;
  bool debugging = false;
  std::size_t start = 0;
  while (start < value.size()) {
    const std::size_t end = std::min(value.find_first_of(" \t\n\r", start), value.size());
    const std::string_view word = value.substr(start, end - start);
    if (word == "-s") {
      symbols = true;
    } else if (word == "-w") {
      debugging = true;
    } else if (!word.empty()) {
      return std::nullopt;
    }
    start = end + 1;
  }
  return symbols ? "-s" : debugging ? "-w" : "";
}

constexpr std::string_view kOutweighed =
    "the recipe gives it on go build's command line, which outweighs GOFLAGS (`-trimpath`, `-buildvcs=false`)";
constexpr std::string_view kNeedsCgo = "it needs cgo and the builder's C library, which a launcher must not need";

constexpr GoFlag kGoFlags[] = {
    {"a", false, GoFlagAction::passes, "", "go build builds every package again: the same launcher, built slower"},
    {"buildvcs", false, GoFlagAction::passes, "", kOutweighed, buildvcsValue, "it takes `auto`, `true` or `false`"},
    {"ldflags", true, GoFlagAction::passes, "`-s`, `-w` or both",
     "they leave the symbol table and the debugging information out, and the launcher runs the same. Written as "
     "one word: `-ldflags=-s`, which leaves out the debugging information too (Go 1.22 and later; older Go keeps it "
     "in a darwin launcher), or `-ldflags=-w`",
     strippingValue,
     "the linker's flags but `-s` and `-w` change the program it writes (`-H=windowsgui`: a Windows launcher "
     "without a console; `-X`: a forged value, such as the Go version the check after the build reads; `-T`: code "
     "where it does not run)"},
    {"mod", true, GoFlagAction::passes, "`mod`, `readonly`",
     "whether go build may update the `go.mod` and `go.sum` that go mod tidy has just written: the same modules "
     "either way",
     modValue, "`-mod=vendor` reads the modules from a vendor directory, which the scratch module does not have"},
    {"modcacherw", false, GoFlagAction::passes, "", "the module cache's new directories are writable: Go's own files"},
    {"p", true, GoFlagAction::passes, "a count of steps", "how many build steps run at once", stepsValue,
     "it takes a count of steps (1, 2, ...)"},
    {"trimpath", false, GoFlagAction::passes, "", kOutweighed},
    {"v", false, GoFlagAction::passes, "", "go build and go mod tidy name the packages and modules: messages only"},
    {"work", false, GoFlagAction::passes, "",
     "Go names its work directory and keeps it: in the scratch directory (`GOTMPDIR`), which the run removes"},
    {"x", false, GoFlagAction::passes, "", "Go prints the commands it runs: messages only"},

    {"o", true, GoFlagAction::dropped, "",
     "the recipe names each launcher's file on go build's command line, which outweighs GOFLAGS"},
    {"compat", true, GoFlagAction::dropped, "",
     "go mod tidy keeps in `go.sum` what another Go version would need: the build reads the same modules"},
    {"count cpu failfast fullpath fuzz fuzzminimizetime fuzztime list parallel run short shuffle skip timeout vet "
     "bench benchmem benchtime exec u t d",
     true, GoFlagAction::dropped, "", "go test's, go run's and go get's own, which no go command of the recipe reads"},

    {"n", false, GoFlagAction::refused, "", "go build would only print its plan and build nothing"},
    {"json", false, GoFlagAction::refused, "",
     "go build (Go 1.24 and later) would write its output as JSON, which the run reads as go build's own text"},
    {"cover covermode coverpkg", true, GoFlagAction::refused, "",
     "a launcher built to measure coverage warns at every exit that `GOCOVERDIR` is not set"},
    {"buildmode", true, GoFlagAction::refused, "",
     "a launcher is built in Go's default mode for its target: `-buildmode=pie` links a Linux launcher against "
     "the builder's dynamic loader"},
    {"gcflags asmflags", true, GoFlagAction::refused, "", "they change the code the compiler or the assembler makes"},
    {"pgo", true, GoFlagAction::refused, "", "a profile changes the code the compiler makes"},
    {"tags", true, GoFlagAction::refused, "",
     "build tags choose other source files: go-isatty's `appengine` tag takes every terminal for a file"},
    {"race msan asan", false, GoFlagAction::refused, "", kNeedsCgo},
    {"compiler gccgoflags", true, GoFlagAction::refused, "", "gccgo links libgo and the C library into a program"},
    {"linkshared", false, GoFlagAction::refused, "", "the launcher would need shared libraries of the builder's"},
    {"pkgdir installsuffix i", true, GoFlagAction::refused, "",
     "go build would take compiled packages from elsewhere, or install them"},
    {"toolexec", true, GoFlagAction::refused, "", "go build would run another program around each of its tools"},
    {"overlay modfile", true, GoFlagAction::refused, "",
     "Go would read other files in place of the scratch module's own"},
    {"C", true, GoFlagAction::refused, "", "Go would fail: `-C` must come first on a command line"},
    {"e diff", false, GoFlagAction::refused, "",
     "go mod tidy would go on past the errors it meets, or only say what it would change"},
    {"go", true, GoFlagAction::refused, "",
     "go mod tidy would write another go version into `go.mod`: the language the launcher is compiled as"},
    {"debug-actiongraph debug-trace debug-runtime-trace", true, GoFlagAction::refused, "",
     "Go's undocumented debugging flags write files of the build's workings"},
};

const GoFlag* goFlagNamed(std::string_view name) {
  for (const GoFlag& flag : kGoFlags) {
    for (std::string_view named : text::fields(flag.names)) {
      if (named == name) return &flag;
    }
  }
  return nullptr;
}

// White space as Go's unicode.IsSpace takes it, at the start of `text`: its
// width in bytes, 0 for none.
std::size_t spaceWidth(std::string_view text) {
  const text::Rune rune = text::decodeRune(text);
  const char32_t c = rune.value;
  const bool space = (c >= '\t' && c <= '\r') || c == ' ' || c == 0x85 || c == 0xA0 || c == 0x1680 ||
                     (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
                     c == 0x3000;
  return space && !text::isInvalid(rune) ? rune.width : 0;
}

// Go 1.19's words: strings.Fields.
std::vector<std::string> fieldsOfGo119(std::string_view value) {
  std::vector<std::string> words;
  bool inWord = false;
  while (!value.empty()) {
    if (const std::size_t width = spaceWidth(value); width > 0) {
      inWord = false;
      value.remove_prefix(width);
      continue;
    }
    if (!inWord) words.emplace_back();
    inWord = true;
    words.back() += value[0];
    value.remove_prefix(1);
  }
  return words;
}

// Go 1.21's words: cmd/internal/quoted.Split; nothing for an unterminated
// quote, which begins `unterminated`.
std::optional<std::vector<std::string>> quotedFields(std::string_view value, std::string* unterminated) {
  std::vector<std::string> words;
  constexpr std::string_view spaces = " \t\n\r";
  std::size_t at = 0;
  while ((at = value.find_first_not_of(spaces, at)) != std::string_view::npos) {
    if (value[at] == '"' || value[at] == '\'') {
      const std::size_t end = value.find(value[at], at + 1);
      if (end == std::string_view::npos) {
        *unterminated = value.substr(at);
        return std::nullopt;
      }
      words.emplace_back(value.substr(at + 1, end - at - 1));
      at = end + 1;
      continue;
    }
    const std::size_t end = std::min(value.find_first_of(spaces, at), value.size());
    words.emplace_back(value.substr(at, end - at));
    at = end;
  }
  return words;
}

// The word written for `word`, a flag of `flag`'s row, into the build's
// GOFLAGS; nothing when it cannot pass, with why in `problem`.
std::optional<std::string> writtenFlag(const GoFlag& flag, std::string_view name,
                                       const std::optional<std::string>& value, std::string* problem) {
  const std::string spelling = "-" + std::string(name);
  if (!value) {
    if (!flag.takesValue) return spelling;
    *problem = "it takes a value, " + spelling + "=VALUE, in the same word";
    return std::nullopt;
  }
  const std::optional<std::string> written = flag.written != nullptr ? flag.written(*value)
                                             : isBoolean(*value)     ? std::optional(*value)
                                                                     : std::nullopt;
  if (written) return spelling + "=" + *written;
  *problem = flag.written != nullptr ? std::string(flag.otherwise) : "it takes true or false";
  return std::nullopt;
}

// A table's text as a message says it: without the documents' back quotes.
std::string plain(std::string_view text) {
  std::string result(text);
  std::erase(result, '`');
  return result;
}

}  // namespace

std::span<const GoFlag> goFlags() { return kGoFlags; }

GoflagsForBuild goflagsForBuild(std::string_view goflags, std::optional<int> minor) {
  GoflagsForBuild result;
  std::vector<std::string> words;
  if (minor && *minor >= 21) {
    std::optional<std::vector<std::string>> quoted = quotedFields(goflags, &result.refused);
    if (!quoted) {
      result.problem = "Go would fail on a quote without its end";
      return result;
    }
    words = std::move(*quoted);
  } else {
    words = fieldsOfGo119(goflags);
  }
  std::string written;
  for (const std::string& word : words) {
    const std::string_view name = std::string_view(word).substr(word.starts_with("--") ? 2 : 1);
    const std::size_t equals = name.find('=');
    const bool flagLike = word.starts_with('-') && !name.empty() && name[0] != '-' && name[0] != '=';
    const GoFlag* flag = flagLike ? goFlagNamed(name.substr(0, equals)) : nullptr;
    result.refused = word;
    if (!flagLike) {
      result.problem = "Go reads GOFLAGS as words -flag and -flag=value, and this is none";
      if ((word.starts_with('\'') || word.starts_with('"')) && !(minor && *minor >= 21)) {
        result.problem += " (Go before 1.21 takes a quote as part of a word)";
      }
      return result;
    }
    if (flag == nullptr) {
      result.problem =
          "no go command of the build reads it, as far as tarvane knows, and Go refuses a flag no go "
          "command has";
      return result;
    }
    if (flag->action == GoFlagAction::refused) {
      result.problem = plain(flag->why);
      return result;
    }
    if (flag->action == GoFlagAction::dropped) continue;
    std::optional<std::string> value;
    if (equals != std::string_view::npos) value = std::string(name.substr(equals + 1));
    const std::optional<std::string> passing = writtenFlag(*flag, name.substr(0, equals), value, &result.problem);
    if (!passing) {
      result.problem = plain(result.problem);
      return result;
    }
    written += (written.empty() ? "" : " ") + *passing;
  }
  result.refused.clear();
  result.value = written.empty() ? std::string(kNoGoflags) : written;
  return result;
}

std::string passingGoFlags() {
  std::string text;
  for (const GoFlag& flag : kGoFlags) {
    if (flag.action != GoFlagAction::passes) continue;
    text += (text.empty() ? "`-" : ", `-") + std::string(flag.names) + "`";
  }
  return text;
}

}  // namespace tarvane
