#pragma once

// The ways an image archive fails the check after the build, and a problem
// found with the details its rule's texts take (archive_check.h's
// kArchiveRules).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvane {

// Each way an archive fails the check, in the order the check looks.
enum class ArchiveProblem {
  missing,
  unreadable,
  empty,
  notGzip,
  brokenGzip,
  truncatedGzip,
  nothing,
  notTar,
  brokenTar,
  ambiguousTar,
  beyondBound,
  noManifest,
  badManifest,
  disagreeingIndex,
  namedTwice,
  otherImage,
  localName,
  incomplete,
  brokenImage,
};

// A problem found, with the details its rule's texts take.
struct ArchiveFinding {
  ArchiveProblem problem;
  std::vector<std::string> details;
};

// "1 file", "2 files".
inline std::string countText(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace tarvane
