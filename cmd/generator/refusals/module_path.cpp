// Go's rules of a module path (golang.org/x/mod's module.CheckPath, as go mod
// init applies them), and the paths Go reserves or cannot build a launcher
// at.

#include "cmd/generator/refusals/module_path.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "cmd/generator/record/generator.h"
#include "cmd/generator/record/options.h"
#include "platform/text/fields.h"
#include "platform/text/go_quote.h"
#include "platform/text/utf8.h"

namespace tarvane {

namespace {

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Go's "%q" of one character.
std::string quotedRune(std::string_view bytes) {
  if (bytes == "'") return "'\\''";
  if (bytes == "\"") return "'\"'";
  const std::string quoted = text::quote(bytes);
  return "'" + quoted.substr(1, quoted.size() - 2) + "'";
}

// The names that Windows reserves for devices, whatever follows a dot.
bool isReservedOnWindows(std::string_view stem) {
  std::string upper(stem);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

// One element of an import path, as Go's module.CheckImportPath checks it.
std::string moduleElementProblem(std::string_view element) {
  if (element.empty()) return "empty path element";
  if (element.find_first_not_of('.') == std::string_view::npos) {
    return "invalid path element " + text::quote(element);
  }
  if (element.back() == '.') return "trailing dot in path element";
  for (std::size_t i = 0; i < element.size();) {
    const text::Rune rune = text::decodeRune(element.substr(i));
    const char32_t r = rune.value;
    const bool allowed = (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '-' ||
                         r == '.' || r == '_' || r == '~' || r == '+';
    if (!allowed) return "invalid char " + quotedRune(element.substr(i, rune.width));
    i += rune.width;
  }
  const std::string_view stem = element.substr(0, element.find('.'));
  if (isReservedOnWindows(stem)) {
    return text::quote(stem) + " disallowed as path element component on Windows";
  }
  // Windows short names such as "PROGRA~1".
  if (const std::size_t tilde = stem.rfind('~'); tilde != std::string_view::npos && tilde + 1 < stem.size() &&
                                                 std::all_of(stem.begin() + tilde + 1, stem.end(), isDecimalDigit)) {
    return "trailing tilde and digits in path element";
  }
  return {};
}

// A path ending in a major version must say it as "/vN" with N from 2 up,
// or, under gopkg.in, as ".vN".
std::string majorVersionProblem(std::string_view path) {
  if (path.starts_with("gopkg.in/")) {
    std::size_t i = path.size();
    if (path.ends_with("-unstable")) i -= std::string_view("-unstable").size();
    while (i > 0 && isDecimalDigit(path[i - 1])) --i;
    bool suffixed = i > 1 && path[i - 1] == 'v' && path[i - 2] == '.';
    if (suffixed) {
      const std::string_view major = path.substr(i - 2);
      suffixed = major.size() > 2 && (major[2] != '0' || major == ".v0");
    }
    if (!suffixed) {
      return "module paths beginning with gopkg.in/ must always have a major version suffix in the form of .vN";
    }
    return {};
  }
  std::size_t i = path.size();
  bool dot = false;
  while (i > 0 && (isDecimalDigit(path[i - 1]) || path[i - 1] == '.')) {
    dot = dot || path[i - 1] == '.';
    --i;
  }
  if (i <= 1 || i == path.size() || path[i - 1] != 'v' || path[i - 2] != '/') return {};
  const std::string_view major = path.substr(i - 2);
  if (dot || major.size() <= 2 || major[2] == '0' || major == "/v1") {
    return "major version suffixes must be in the form of /vN and are only allowed for v2 or later";
  }
  return {};
}

// What Go takes for something other than a package at the root of a module
// of that path, or cannot build there; empty when nothing.
std::string reservedModulePathProblem(std::string_view path) {
  // "go help packages": names of package sets (go mod tidy: "std" is not an
  // importable package) and of commands.
  for (std::string_view name : {"all", "cmd", "main", "std"}) {
    if (path == name) return text::quote(name) + " is reserved by Go (see \"go help packages\")";
  }
  // The same help: these match only the commands of Go's own repository;
  // "cmd/go" builds the go command itself.
  if (path.starts_with("cmd/")) return "paths under \"cmd/\" are reserved by Go for the commands of its repository";
  if (path == "C") return "\"C\" is reserved by Go for cgo";
  // Go looks for a path whose first element holds no dot in the standard
  // library first (modload's IsStandardImportPath): "fmt" builds the fmt
  // package, "go" and "vendor" fail go mod tidy. The first elements of the
  // standard library's packages, Go 1.19's and those of later releases.
  static constexpr std::string_view kStandardLibrary[] = {
      "archive",  "arena",   "bufio",   "bytes",    "cmp",      "compress", "container", "context", "crypto",
      "database", "debug",   "embed",   "encoding", "errors",   "expvar",   "flag",      "fmt",     "go",
      "hash",     "html",    "image",   "index",    "internal", "io",       "iter",      "log",     "maps",
      "math",     "mime",    "net",     "os",       "path",     "plugin",   "reflect",   "regexp",  "runtime",
      "slices",   "sort",    "strconv", "strings",  "structs",  "sync",     "syscall",   "testing", "text",
      "time",     "unicode", "unique",  "unsafe",   "vendor",   "weak",
  };
  const std::string_view first = path.substr(0, path.find('/'));
  for (std::string_view name : kStandardLibrary) {
    if (first == name) {
      return "Go takes a path whose first element has no dot for the standard library's, and " + text::quote(name) +
             " is one of its names: begin the path with a domain name, or with example/";
    }
  }
  // go build refuses a package whose directory name begins with what its
  // own command lines could read as an option (load.SafeArg).
  const std::string_view last = path.substr(path.rfind('/') + 1);
  if (const char c = last.front(); c == '-' || c == '~' || c == '+') {
    return "go build takes no package whose last path element begins with " + quotedRune(last.substr(0, 1)) +
           " (invalid input directory name " + text::quote(last) + ")";
  }
  return {};
}

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const text::Rune rune = text::decodeRune(bytes.substr(i));
    if (text::isInvalid(rune)) return false;
    i += rune.width;
  }
  return true;
}

}  // namespace

std::string modulePathProblem(std::string_view path) {
  if (!isValidUtf8(path)) return "invalid UTF-8";
  if (path.empty()) return "empty string";
  if (path.front() == '-') return "leading dash";
  if (path.find("//") != std::string_view::npos) return "double slash";
  if (path.back() == '/') return "trailing slash";
  for (std::string_view element : text::split(path, '/')) {
    if (std::string problem = moduleElementProblem(element); !problem.empty()) {
      const bool local = path == "." || path == ".." || path.starts_with("./") || path.starts_with("../");
      return local ? "is a local import path" : problem;
    }
  }
  if (std::string problem = majorVersionProblem(path); !problem.empty()) return problem;
  return reservedModulePathProblem(path);
}

Error refuseModulePath(const Generator& generator) {
  const std::string problem = modulePathProblem(generator.Module);
  if (problem.empty()) return {};
  if (!generator.moduleIsDefault) {
    return refuseValue(&Generator::Module, generator.Module, "it is not a Go module path: " + problem);
  }
  return Error::failure("the default module path " + text::quote(generator.Module) +
                        ", made from the account name and --name, is not a Go module path: " + problem +
                        "; give one with --module");
}

}  // namespace tarvane
