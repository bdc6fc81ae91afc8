#pragma once

// Fields splits a text at runs of blanks, as Go's strings.Fields does for
// ASCII spaces and tabs: the tables of names that list several in one
// string (the environment's rules, make's options) read them with it. Split
// cuts at every one of a separator, as Go's strings.Split does.

#include <string_view>
#include <vector>

namespace tarvane::text {

// The words of `text` between runs of spaces and tabs; none for a blank
// text.
inline std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = text.find_first_not_of(" \t");
  while (start != std::string_view::npos) {
    const std::size_t end = text.find_first_of(" \t", start);
    words.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    start = end == std::string_view::npos ? end : text.find_first_not_of(" \t", end);
  }
  return words;
}

// The parts of `text` between each `separator`: one more than there are
// separators, empty ones included.
inline std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace tarvane::text
