// The reading of --image as docker save is handed it.

#include "cmd/generator/record/saved_image.h"

namespace tarvane {

namespace {

bool isLowerHex(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A tag is the part after a ":" in the last path element; a digest follows "@".
bool hasTagOrDigest(std::string_view image) {
  const std::size_t slash = image.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? image : image.substr(slash + 1);
  return last.find(':') != std::string_view::npos || image.find('@') != std::string_view::npos;
}

}  // namespace

SavedImage savedImageOf(std::string_view image) {
  constexpr std::string_view kAlgorithm = "sha256:";
  if (image.size() == 64 && isLowerHex(image)) return {std::string(image), std::string(image)};
  if (image.starts_with(kAlgorithm) && image.size() <= kAlgorithm.size() + 64 &&
      isLowerHex(image.substr(kAlgorithm.size()))) {
    return {std::string(image), std::string(image.substr(kAlgorithm.size()))};
  }
  return {std::string(image) + (hasTagOrDigest(image) ? "" : ":latest"), ""};
}

}  // namespace tarvane
