#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace tarvane::files {

// A temporary directory's name pattern split around the random number: the
// number takes the place of the last '*', or follows the whole pattern.
struct NamePattern {
  std::string prefix;
  std::string suffix;
};

// Refuses a pattern that holds one of `separators`, as a name must not
// reach into another directory.
inline Error splitNamePattern(const std::string& pattern, std::string_view separators, NamePattern* parts) {
  if (pattern.find_first_of(separators) != std::string::npos) {
    return Error::failure("mkdirtemp " + pattern + ": pattern contains path separator");
  }
  parts->prefix = pattern;
  parts->suffix.clear();
  if (std::size_t star = pattern.rfind('*'); star != std::string::npos) {
    parts->prefix = pattern.substr(0, star);
    parts->suffix = pattern.substr(star + 1);
  }
  return {};
}

}  // namespace tarvane::files
