// The rules of a launcher's volume, from what the engines themselves said
// when tried: Docker's daemon parses "SOURCE:DESTINATION:OPTIONS" (its
// Linux parser, whichever command-line tool sends it), Podman parses it in
// its own command; both refuse what is refused here.

#include "cmd/generator/refusals/volume_rules.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/text/fields.h"
#include "platform/text/go_quote.h"

namespace tarvane {

namespace {

// The options of either engine: Docker's (rw and ro, the SELinux labels,
// the propagations, nocopy, the consistencies) and Podman's (4.3 to 5.4)
// beside them. Podman's options of the form KEY=VALUE are named by KEY.
constexpr std::array<std::string_view, 31> kVolumeOptions = {
    "rw",      "ro",       "z",      "Z",      "shared",    "rshared",    "slave",          "rslave",
    "private", "rprivate", "nocopy", "cached", "delegated", "consistent", "unbindable",     "runbindable",
    "copy",    "noexec",   "exec",   "nodev",  "dev",       "nosuid",     "suid",           "bind",
    "rbind",   "U",        "O",      "idmap",  "upperdir",  "workdir",    "no-dereference",
};

// The kinds of which every engine takes one option at most.
constexpr std::array<std::array<std::string_view, 6>, 3> kOneOfAKind = {{
    {"rw", "ro"},
    {"z", "Z"},
    {"shared", "rshared", "slave", "rslave", "private", "rprivate"},
}};

// A name of a volume, as both engines take it.
bool isVolumeName(std::string_view name) {
  const auto allowed = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  return !name.empty() && allowed(name.front()) &&
         std::all_of(name.begin(), name.end(), [&](char c) { return allowed(c) || c == '_' || c == '.' || c == '-'; });
}

// A Windows receiver's path: a backslash, or a drive letter at the start of
// a part ("C:/data").
bool isWindowsForm(std::string_view volume) {
  if (volume.find('\\') != std::string_view::npos) return true;
  for (std::size_t start = 0; start < volume.size(); start = volume.find(':', start) + 1) {
    if (start + 2 < volume.size() && std::isalpha(static_cast<unsigned char>(volume[start])) != 0 &&
        volume[start + 1] == ':' && volume[start + 2] == '/') {
      return true;
    }
    if (volume.find(':', start) == std::string_view::npos) break;
  }
  return false;
}

std::string optionsProblem(std::string_view options) {
  if (options.empty()) return {};  // Docker 20.10 takes "SOURCE:DESTINATION:"
  const std::vector<std::string_view> given = text::split(options, ',');
  for (std::string_view option : given) {
    const std::string_view key = option.substr(0, option.find('='));
    if (std::find(kVolumeOptions.begin(), kVolumeOptions.end(), key) == kVolumeOptions.end()) {
      return text::quote(option) + " is an option of neither Docker nor Podman, such as ro, z or rshared";
    }
  }
  for (const auto& kind : kOneOfAKind) {
    const auto ofKind = [&](std::string_view option) {
      return !option.empty() && std::find(kind.begin(), kind.end(), option) != kind.end();
    };
    if (std::count_if(given.begin(), given.end(), ofKind) > 1) {
      return "the options " + text::quote(options) + " give two of one kind, which no engine takes";
    }
  }
  return {};
}

}  // namespace

std::string volumeProblem(std::string_view volume) {
  const std::string form =
      "a volume is [SOURCE:]DESTINATION[:OPTIONS], such as \"/data\", \"cache:/cache\" or "
      "\"$PWD:/src:ro\"";
  if (volume.empty() || volume.front() == ':') return form;
  if (isWindowsForm(volume)) return {};
  const std::vector<std::string_view> parts = text::split(volume, ':');
  // A destination alone is an anonymous volume: Docker takes even "dst".
  if (parts.size() == 1) return {};
  if (parts.size() > 3) return form;
  if (!parts[1].starts_with('/')) {
    return "the destination in the container must be an absolute path, such as \"/data\"";
  }
  const std::string_view source = parts[0];
  if (!source.starts_with('/') && !source.starts_with('.') && !isVolumeName(source)) {
    return "the source " + text::quote(source) +
           " is taken as written, on the receiver's machine, and no shell expands it: it is neither a path (from the "
           "root, or from \".\", which not every engine takes) nor a volume name (letters, digits, '_', '.', '-')";
  }
  return parts.size() == 3 ? optionsProblem(parts[2]) : std::string();
}

}  // namespace tarvane
