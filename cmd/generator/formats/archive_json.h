#pragma once

// The JSON files of a saved image, read as the engines read them: with Go's
// encoding/json, into the structures of Docker's load (manifest.json) and
// of the OCI image layout (index.json, the manifests and indexes in
// blobs/sha256/, an image's config). A key names a field as Go matches it,
// whatever its case (and "ſ" for "s", "K" for "k", as Go folds them), and an
// object that gives a field twice is refused: Go takes the last, a reader
// that took the first would see another image. Only the facts the check
// needs are kept, never the text or a tree of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/generator/formats/kept_bytes.h"

namespace tarvane {

// One image of Docker's manifest.json (a JSON array of these).
struct SavedManifest {
  std::string config;                 // the path of its config in the tar
  std::vector<std::string> repoTags;  // as the engine wrote them; empty for an image saved by ID
  std::vector<std::string> layers;    // the paths of its layers in the tar

  bool operator==(const SavedManifest&) const = default;
};

// One entry of an OCI index (index.json, or an index blob it points at).
struct IndexEntry {
  std::string mediaType;
  std::string digest;     // "sha256:…"
  std::string imageName;  // the annotation io.containerd.image.name, the reference in full
  std::string refName;    // the annotation org.opencontainers.image.ref.name

  bool operator==(const IndexEntry&) const = default;
};

// An OCI image manifest: the digests of its config and its layers.
struct OciManifest {
  std::string config;
  std::vector<std::string> layers;

  bool operator==(const OciManifest&) const = default;
};

// What a JSON file of the archive is, as far as the check needs to know;
// one file may be read as any of them (the index or manifest that points at
// it says which).
struct JsonFacts {
  std::string problem;  // why it is none of them: not JSON, a key twice; empty when read
  std::optional<std::vector<IndexEntry>> index;
  std::optional<OciManifest> manifest;
  std::optional<std::size_t> diffIds;  // an image config: its rootfs.diff_ids, counted
};

// Docker's manifest.json, as Docker's load reads it: the images, or why it
// cannot be read ("not JSON", "not a JSON array of {Config, RepoTags,
// Layers}", "a JSON object that gives RepoTags twice"). Every fact kept is
// counted in `kept`; the reading ends when that is exhausted.
std::string readSavedManifests(std::string_view text, KeptBytes* kept, std::vector<SavedManifest>* images);

// Any other JSON file of the archive (index.json, a blob, a config), its
// facts counted in `kept` in the same way.
JsonFacts readJsonFacts(std::string_view text, KeptBytes* kept);

// What a reading says of a file that is not an OCI index where one must be.
inline constexpr std::string_view kNotAnIndex =
    "not an OCI index (a JSON object with a list of manifests, each with its digest)";

}  // namespace tarvane
