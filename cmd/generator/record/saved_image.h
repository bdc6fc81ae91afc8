#pragma once

// What `docker save` is handed for --image IMAGE (the recipe's SAVED_IMAGE),
// read as Docker's `run` and `save` read a reference: a name first. Only 64
// hex digits, or "sha256:" and hex digits, are an image ID; any other value
// is a name, and one without a tag or digest is completed with ":latest", as
// `docker run IMAGE` completes it. So "cafe" saves cafe:latest, the image
// the launcher's `docker run cafe` runs, and not every tag of the
// repository cafe, which `docker save cafe` would save.

#include <string>
#include <string_view>

namespace tarvane {

struct SavedImage {
  std::string text;  // as docker save is given it
  std::string id;    // the hex of an image ID; empty for a name
};

SavedImage savedImageOf(std::string_view image);

}  // namespace tarvane
