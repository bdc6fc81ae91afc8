#pragma once

// Docker's grammar of an image reference ([HOST[:PORT]/]PATH[:TAG][@DIGEST]),
// which docker run, pull and save apply to --image, and the archive check
// applies to the names an image archive holds. A reference is refused before
// anything is created, rather than failing late or being read by docker as
// an option.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace tarvane {

struct Generator;

// A Docker image reference taken apart as Docker completes it: "alpine:3" is
// the domain "docker.io", the path "library/alpine" and the tag "3".
struct ImageReference {
  std::string domain;      // the registry host, "docker.io" when none is named
  std::string path;        // "library/alpine", "team/tool"
  std::string tag;         // empty when none is given
  std::string digest;      // "sha256:…", empty when none is given
  bool hostGiven = false;  // the reference named its registry host

  // DOMAIN/PATH, the name Docker's length limit counts.
  std::string name() const;
  // The full form, as Podman and the OCI annotations write it:
  // "docker.io/library/alpine:3".
  std::string full() const;
  // The familiar form, as Docker writes it: "alpine:3", "team/tool:1",
  // "localhost/x:1".
  std::string familiar() const;

  bool operator==(const ImageReference&) const = default;
};

// The reference `image` taken apart; nothing when it is not one (an image ID
// in hex is one: the name docker.io/library/HEX).
std::optional<ImageReference> parseImageReference(std::string_view image);

// Why `image` is not a Docker image reference; empty when it is one:
// [HOST[:PORT]/]PATH[:TAG][@DIGEST], the path of lowercase letters and digits
// joined by ".", "_", "__" or dashes, the digest a sha256, sha384 or sha512
// in lowercase hex. An image ID in hex is one too.
std::string imageReferenceProblem(std::string_view image);

// Refuses an image that is no reference, or one named by a digest with
// --embed; the error names the option and the value.
Error refuseImage(const Generator& generator);

}  // namespace tarvane
