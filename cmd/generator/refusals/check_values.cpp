#include "cmd/generator/refusals/check_values.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "cmd/generator/environment/builders_go.h"
#include "cmd/generator/environment/environment_rules.h"
#include "cmd/generator/environment/make_environment.h"
#include "cmd/generator/environment/working_directory.h"
#include "cmd/generator/record/generator.h"
#include "cmd/generator/record/options.h"
#include "cmd/generator/refusals/host_rules.h"
#include "cmd/generator/refusals/recipe_rules.h"
#include "cmd/generator/refusals/volume_rules.h"
#include "platform/files/files.h"
#include "platform/files/path_syntax.h"
#include "platform/process/process.h"
#include "platform/text/fields.h"
#include "platform/text/go_quote.h"
#include "platform/text/utf8.h"

namespace tarvane {

namespace {

bool isLowerAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool isAlphanumeric(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool isWordCharacter(char c) { return isAlphanumeric(c) || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Lowercase letters and digits, runs of them joined by ".", "_", "__" or
// one or more dashes.
bool isPathComponent(std::string_view text) {
  std::size_t i = 0;
  auto run = [&] {
    const std::size_t start = i;
    while (i < text.size() && isLowerAlphanumeric(text[i])) ++i;
    return i > start;
  };
  if (!run()) return false;
  while (i < text.size()) {
    if (text[i] == '.') {
      ++i;
    } else if (text[i] == '_') {
      i += text.substr(i, 2) == "__" ? 2u : 1u;
    } else if (text[i] == '-') {
      while (i < text.size() && text[i] == '-') ++i;
    } else {
      return false;
    }
    if (!run()) return false;
  }
  return true;
}

// Letters and digits, with dashes inside only.
bool isDomainComponent(std::string_view text) {
  return !text.empty() && isAlphanumeric(text.front()) && isAlphanumeric(text.back()) &&
         std::all_of(text.begin(), text.end(), [](char c) { return isAlphanumeric(c) || c == '-'; });
}

// A registry host: domain components joined by ".", and an optional port.
bool isDomain(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    std::string_view port = text.substr(colon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), isDigit)) return false;
    text = text.substr(0, colon);
  }
  std::vector<std::string_view> components = text::split(text, '.');
  return std::all_of(components.begin(), components.end(), isDomainComponent);
}

bool isTag(std::string_view text) {
  return !text.empty() && text.size() <= 128 && isWordCharacter(text.front()) &&
         std::all_of(text.begin(), text.end(), [](char c) { return isWordCharacter(c) || c == '.' || c == '-'; });
}

// ALGORITHM:HEX, of an algorithm that docker knows, with as many lowercase
// hex digits as the algorithm gives.
bool isDigest(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view algorithm = text.substr(0, colon);
  const std::string_view hex = text.substr(colon + 1);
  const std::size_t length = algorithm == "sha256" ? 64 : algorithm == "sha384" ? 96 : algorithm == "sha512" ? 128 : 0;
  return length != 0 && hex.size() == length &&
         std::all_of(hex.begin(), hex.end(), [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); });
}

constexpr std::string_view kDockerHub = "docker.io";
constexpr std::string_view kLibrary = "library/";

}  // namespace

std::optional<ImageReference> parseImageReference(std::string_view image) {
  ImageReference reference;
  std::string_view name = image;
  if (const std::size_t at = name.find('@'); at != std::string_view::npos) {
    if (!isDigest(name.substr(at + 1))) return std::nullopt;
    reference.digest = name.substr(at + 1);
    name = name.substr(0, at);
  }
  // A tag follows the last ":" after the last "/"; one before it is a port.
  const std::size_t slash = name.rfind('/');
  if (const std::size_t colon = name.find(':', slash == std::string_view::npos ? 0 : slash + 1);
      colon != std::string_view::npos) {
    if (!isTag(name.substr(colon + 1))) return std::nullopt;
    reference.tag = name.substr(colon + 1);
    name = name.substr(0, colon);
  }
  std::vector<std::string_view> elements = text::split(name, '/');
  if (!std::all_of(elements.begin() + 1, elements.end(), isPathComponent)) return std::nullopt;
  const std::string_view first = elements.front();
  // Docker reads the first element as the registry host when it holds a ".",
  // a ":" or a capital letter, or is "localhost"; it completes a name without
  // one to docker.io/NAME, and a one-element name to docker.io/library/NAME.
  reference.hostGiven =
      elements.size() > 1 && (first == "localhost" || first.find_first_of(".:") != std::string_view::npos ||
                              std::any_of(first.begin(), first.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
  if (!reference.hostGiven) {
    if (!isPathComponent(first)) return std::nullopt;
    reference.domain = kDockerHub;
    reference.path = name;
  } else {
    // "x_y.com" is no host name, but Docker takes it as a path component.
    if (!isDomain(first) && !isPathComponent(first)) return std::nullopt;
    reference.domain = first == "index.docker.io" ? kDockerHub : first;
    reference.path = name.substr(first.size() + 1);
  }
  if (reference.domain == kDockerHub && reference.path.find('/') == std::string::npos) {
    reference.path.insert(0, kLibrary);
  }
  return reference;
}

namespace {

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
                                                 std::all_of(stem.begin() + tilde + 1, stem.end(), isDigit)) {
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
    while (i > 0 && isDigit(path[i - 1])) --i;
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
  while (i > 0 && (isDigit(path[i - 1]) || path[i - 1] == '.')) {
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

std::string ImageReference::name() const { return domain + "/" + path; }

std::string ImageReference::full() const {
  return name() + (tag.empty() ? "" : ":" + tag) + (digest.empty() ? "" : "@" + digest);
}

std::string ImageReference::familiar() const {
  std::string repository = name();
  if (domain == kDockerHub) {
    repository = path;
    if (repository.starts_with(kLibrary) && repository.find('/', kLibrary.size()) == std::string::npos) {
      repository.erase(0, kLibrary.size());
    }
  }
  return repository + (tag.empty() ? "" : ":" + tag) + (digest.empty() ? "" : "@" + digest);
}

std::string imageReferenceProblem(std::string_view image) {
  std::optional<ImageReference> reference = parseImageReference(image);
  if (!reference) {
    // Docker's hint: a name with capitals would do in lowercase.
    std::string lower(image);
    const std::size_t digest = std::min(lower.find('@'), lower.size());
    std::transform(lower.begin(), lower.begin() + static_cast<std::ptrdiff_t>(digest), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (lower != image && parseImageReference(lower)) {
      return "the repository name of a Docker image reference must be lowercase";
    }
    return "it is not a Docker image reference ([HOST[:PORT]/]NAME[:TAG][@DIGEST], the name in lowercase, such as "
           "\"alpine:3.18\")";
  }
  // Docker's length limit counts the completed name.
  if (reference->name().size() > 255) {
    return "the repository name of a Docker image reference must not be more than 255 characters (counted as "
           "Docker completes it, with docker.io/library/ before a name without a registry host)";
  }
  return {};
}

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

bool isTarget(std::string_view target) {
  const std::size_t slash = target.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view os = target.substr(0, slash);
  const std::string_view arch = target.substr(slash + 1);
  return !os.empty() && !arch.empty() && std::all_of(os.begin(), os.end(), isLowerAlphanumeric) &&
         std::all_of(arch.begin(), arch.end(), isLowerAlphanumeric);
}

std::string launcherTargetProblem(std::string_view target) {
  const std::string_view os = target.substr(0, target.find('/'));
  for (std::string_view supported : kLauncherSystems) {
    if (os == supported) return {};
  }
  std::string names;
  for (std::string_view supported : kLauncherSystems) {
    names += names.empty() ? "" : ", ";
    names += supported;
  }
  std::string why;
  for (const OtherGoSystem& other : kOtherGoSystems) {
    if (other.os == os) why = " (" + std::string(other.why) + ")";
  }
  return "a launcher cannot be built for " + std::string(os) + why + "; it is built for " + names;
}

std::string targetGoDroppedProblem(std::string_view target, std::string_view goVersion) {
  const std::optional<int> minor = goMinorVersion(goVersion);
  for (const TargetGoDropped& dropped : kTargetsGoDropped) {
    if (dropped.target != target || !minor || *minor < dropped.dropped) continue;
    return "the builder's Go, " + std::string(goVersion) + ", no longer builds it: Go 1." +
           std::to_string(dropped.dropped) + " and later do not";
  }
  return {};
}

std::string workdirProblem(std::string_view workdir) {
  if (workdir.empty()) return {};
  std::string_view path = workdir;
  const bool windowsDrive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
                            path[1] == ':' && (path[2] == '\\' || path[2] == '/');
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
  if (clean == "/" || clean == "\\") {
    return "the current directory cannot be mounted over the container's root; choose a directory such as \"/work\"";
  }
  return {};
}

std::string environmentEntryProblem(std::string_view entry) {
  if (entry.empty() || entry.front() == '=') return "an entry is NAME or NAME=VALUE, with a name before any \"=\"";
  return {};
}

Error checkValueRules(const Generator& generator) {
  // On Windows the output directory is in forward-slash form already, and a
  // backslash in the name is a path separator, refused with the scratch
  // directory's pattern.
  if (files::separator() == '/') {
    for (auto field : {&Generator::Name, &Generator::Output}) {
      if ((generator.*field).find('\\') != std::string::npos) {
        return refuseValue(field, generator.*field,
                           "a backslash would be read as an escape by the shell of the build recipe");
      }
    }
  }
  if (std::string problem = imageReferenceProblem(generator.Image); !problem.empty()) {
    return refuseValue(&Generator::Image, generator.Image, problem);
  }
  // The saved archive keeps tags, not digests: a launcher would load it and
  // still ask the registry for the digest at every start.
  if (generator.Embed && generator.Image.find('@') != std::string::npos) {
    return refuseValue(&Generator::Image, generator.Image,
                       "an image embedded with --embed must be named by a tag, not a digest (such as "
                       "\"registry/app:1.2\")");
  }
  if (std::string problem = modulePathProblem(generator.Module); !problem.empty() && !generator.moduleIsDefault) {
    return refuseValue(&Generator::Module, generator.Module, "it is not a Go module path: " + problem);
  }
  for (const std::string& target : generator.Targets.items()) {
    if (!isTarget(target)) {
      return refuseValue(&Generator::Targets, target,
                         "a target is OS/ARCH, both of lowercase letters and digits, such as \"linux/amd64\"");
    }
  }
  // Before anything is built: Go fails for these only after the targets
  // before them were built.
  for (const std::string& target : generator.Targets.items()) {
    if (std::string problem = launcherTargetProblem(target); !problem.empty()) {
      return refuseValue(&Generator::Targets, target, problem);
    }
  }
  // What only the launcher uses, checked by docker run's own rules: a
  // launcher that docker run always refuses must not be built.
  if (std::string problem = workdirProblem(generator.Workdir); !problem.empty()) {
    return refuseValue(&Generator::Workdir, generator.Workdir, problem);
  }
  for (const std::string& entry : generator.Env.items()) {
    if (std::string problem = environmentEntryProblem(entry); !problem.empty()) {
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

Error checkValues(const Generator& generator, BuildersGo* go) {
  if (Error error = checkRecipeValues(generator); error.failed()) return error;
  if (Error error = checkHostValues(generator); error.failed()) return error;
  if (Error error = checkValueRules(generator); error.failed()) return error;
  // A default module path is refused after the values: a value it is made
  // from that is refused itself is the fault to name.
  if (std::string problem = modulePathProblem(generator.Module); !problem.empty() && generator.moduleIsDefault) {
    return Error::failure("the default module path " + text::quote(generator.Module) +
                          ", made from the account name and --name, is not a Go module path: " + problem +
                          "; give one with --module");
  }
  std::string here;
  if (Error error = workingDirectoryOfRun(process::lookupEnvironment, &here); error.failed()) return error;
  // What the environment holds is named before Go is asked, which an
  // unknown GOEXPERIMENT would make fail; the rows that read Go's answer
  // refuse nothing yet.
  if (Error error = checkBuildEnvironment(generator, process::lookupEnvironment, here); error.failed()) return error;
  // Asked with make's environment, as the build will run it, but for GOFLAGS
  // and the temporary directories; in the working directory, or where one
  // removed under the program is not needed, the file system's root.
  const auto environment = makeEnvironment(process::environmentNames(), process::lookupEnvironment, "", here);
  const std::string directory = here.empty() && files::separator() == '/' ? "/" : here;
  if (Error error = askBuildersGo(environment, directory, go); error.failed()) return error;
  for (const std::string& target : generator.Targets.items()) {
    if (std::string problem = targetGoDroppedProblem(target, go->version); !problem.empty()) {
      return refuseValue(&Generator::Targets, target, problem);
    }
  }
  return checkBuildEnvironment(generator, process::lookupEnvironment, here, go);
}

}  // namespace tarvane
