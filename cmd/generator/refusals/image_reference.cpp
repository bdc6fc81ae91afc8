// Docker's grammar of an image reference, as its reference package parses
// one, and the forms Docker and Podman write a parsed reference in.

#include "cmd/generator/refusals/image_reference.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "cmd/generator/record/generator.h"
#include "cmd/generator/record/options.h"
#include "platform/text/fields.h"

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

Error refuseImage(const Generator& generator) {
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
  return {};
}

}  // namespace tarvane
