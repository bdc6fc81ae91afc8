#pragma once

// The Windows command line: a child receives one string, and its C runtime
// (or CommandLineToArgvW) splits it into words again. These functions quote
// an argument vector so that the split gives back every word unchanged.
// Plain text handling, so the rules are tested on every host.

#include <string>
#include <string_view>
#include <vector>

namespace tarvane::process {

// One argument word. Within double quotes, backslashes are literal except in
// a run that ends in a double quote (or the closing quote): such a run is
// doubled, and a double quote of the word gets one more backslash before it.
inline std::string quoteArgument(std::string_view word) {
  if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(word);
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(2 * backslashes + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, '\\');
  quoted.push_back('"');
  return quoted;
}

// The program name is read by other rules: up to the closing quote, with no
// backslash escapes. A file name cannot hold a double quote, so plain quotes
// around a name with blanks are enough.
inline std::string quoteProgramName(std::string_view name) {
  if (!name.empty() && name.find_first_of(" \t") == std::string_view::npos) return std::string(name);
  return "\"" + std::string(name) + "\"";
}

inline std::string commandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line.push_back(' ');
    line += i == 0 ? quoteProgramName(argv[i]) : quoteArgument(argv[i]);
  }
  return line;
}

}  // namespace tarvane::process
