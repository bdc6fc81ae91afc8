// Shell completion scripts made from the option rows (completion.h).

#include "cmd/generator/completion/completion.h"

#include <variant>

namespace tarvane {

namespace {

// What a value of the option completes to, in each shell's terms.
enum class ValueKind { none, word, directory, path, target };

// The test for a switch comes first, so an option that takes no value gets none whatever its name.
// A name not listed here falls to word: a value is expected, but there is nothing to offer for it.
// All three scripts choose by this result.
ValueKind valueOf(const cli::Option& option) {
  if (option.isSwitch()) return ValueKind::none;
  if (option.name == "output") return ValueKind::directory;
  if (option.name == "volume") return ValueKind::path;
  if (option.name == "target") return ValueKind::target;
  return ValueKind::word;
}

// One string serves compgen -W in bash, the parenthesised list in zsh and -a in fish; each splits
// it at the spaces.
const char* const kTargets = "darwin/amd64 darwin/arm64 linux/amd64 linux/arm64 windows/amd64";

// The usage in single quotes for zsh and fish: a quote becomes '\''.
std::string singleQuoted(const std::string& text) {
  std::string quoted = "'";
  // For example, it's becomes 'it'\''s': close the quotes, add an escaped quote, open them again.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// In an _arguments specification a bracket ends the description and a colon separates the fields,
// so both are escaped, as is the backslash itself: a:b becomes a\:b. The result still has to go
// through singleQuoted, which leaves these backslashes alone.
std::string zshDescription(const std::string& usage) {
  std::string text;
  for (char c : usage) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') text += '\\';
    text += c;
  }
  return text;
}

}  // namespace

std::string bashCompletion(const std::vector<cli::Option>& options) {
  std::string words;
  // Indexed by ValueKind, so the size must keep up with the number of its enumerators.
  std::string byKind[5];
  for (const cli::Option& option : options) {
    for (const std::string& name : {option.name, option.shortName}) {
      if (name.empty()) continue;
      // The length of the name decides the dashes: target gives --target, t gives -t.
      const std::string flag = (name.size() > 1 ? "--" : "-") + name;
      words += (words.empty() ? "" : " ") + flag;
      std::string& list = byKind[static_cast<int>(valueOf(option))];
      // Joined by a bar, the flags form one case pattern, such as --target|-t.
      list += (list.empty() ? "" : "|") + flag;
    }
  }
  std::string script = "# bash completion for tarvane, made from its option rows.\n";
  script += "_tarvane() {\n";
  script += "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
  script += "  case $prev in\n";
  const auto arm = [&script](const std::string& flags, const std::string& body) {
    // An arm without a pattern would be a syntax error in bash, so a kind that no option has is
    // left out. The return keeps the flags offered after esac from replacing the arm's answer.
    if (!flags.empty()) script += "    " + flags + ") " + body + "; return ;;\n";
  };
  // Paths are left to bash's own file-name completion, which quotes what it
  // inserts (my\ dir/, a\&b/, a line end inside '...'): a list made here
  // would go in unquoted, and be split at line ends.
  arm(byKind[static_cast<int>(ValueKind::directory)], "compopt -o dirnames; COMPREPLY=()");
  // A volume may name a file too, hence default instead of dirnames. Bash falls back to its own
  // completion only when COMPREPLY is empty.
  arm(byKind[static_cast<int>(ValueKind::path)], "compopt -o default; COMPREPLY=()");
  arm(byKind[static_cast<int>(ValueKind::target)],
      std::string("mapfile -t COMPREPLY < <(compgen -W \"") + kTargets + "\" -- \"$cur\")");
  // Offers nothing, where falling through would offer flags as the value. Switches get no arm,
  // since another flag may follow them.
  arm(byKind[static_cast<int>(ValueKind::word)], "COMPREPLY=()");
  script += "  esac\n";
  script += "  mapfile -t COMPREPLY < <(compgen -W \"" + words + " help\" -- \"$cur\")\n";
  script += "}\n";
  script += "complete -F _tarvane tarvane\n";
  return script;
}

std::string zshCompletion(const std::vector<cli::Option>& options) {
  std::string script = "#compdef tarvane\n# zsh completion for tarvane, made from its option rows.\n_arguments \\\n";
  for (const cli::Option& option : options) {
    const std::string description = "[" + zshDescription(option.usage) + "]";
    std::string value;
    switch (valueOf(option)) {
      case ValueKind::none: break;
      // The blank action tells zsh that a value is required but has no matches.
      case ValueKind::word: value = ":value: "; break;
      case ValueKind::directory: value = ":directory:_directories"; break;
      case ValueKind::path: value = ":volume:_files"; break;
      case ValueKind::target: value = std::string(":target:(") + kTargets + ")"; break;
    }
    const bool repeatable = std::holds_alternative<TextList*>(option.binding);
    const std::string longFlag = "--" + option.name;
    if (option.shortName.empty()) {
      script += "  " + singleQuoted(std::string(repeatable ? "*" : "") + longFlag + description + value) + " \\\n";
    } else {
      const std::string shortFlag = "-" + option.shortName;
      // A repeatable option gives '*'{-e,--env}'[...]'; another excludes both its spellings once
      // used, as in '(-t --target)'{-t,--target}'[...]'. The braces stay outside the quotes so
      // that zsh expands them into one specification per spelling.
      const std::string exclusion = repeatable ? "*" : "(" + shortFlag + " " + longFlag + ")";
      script += "  " + singleQuoted(exclusion) + "{" + shortFlag + "," + longFlag + "}" +
                singleQuoted(description + value) + " \\\n";
    }
  }
  // Every line before this one ends in a backslash, so this line, without one, must stay last to
  // end the command.
  script += "  '1:command:(help)'\n";
  return script;
}

std::string fishCompletion(const std::vector<cli::Option>& options) {
  std::string script = "# fish completion for tarvane, made from its option rows.\n";
  script +=
      "complete -c tarvane -f -n '__fish_use_subcommand' -a help -d 'Shows a list of commands or help for one "
      "command'\n";
  for (const cli::Option& option : options) {
    std::string line = "complete -c tarvane -l " + option.name;
    if (!option.shortName.empty()) line += " -s " + option.shortName;
    line += " -d " + singleQuoted(option.usage);
    switch (valueOf(option)) {
      case ValueKind::none: break;
      case ValueKind::word: line += " -x"; break;
      case ValueKind::directory: line += " -x -a '(__fish_complete_directories)'"; break;
      // The -f given with the help command turns file names off; -F turns them on again for this
      // value, and -r makes the value required.
      case ValueKind::path: line += " -r -F"; break;
      case ValueKind::target: line += std::string(" -x -a '") + kTargets + "'"; break;
    }
    script += line + "\n";
  }
  return script;
}

}  // namespace tarvane
