#pragma once

// The OCI indexes and manifests that index.json's entries lead to, as the
// containerd image store walks them: each blob visited once however often
// indexes point at it, at most kMaxIndexDepth indexes one inside another,
// kMaxIndexWidth manifests in one and kMaxIndexGathered gathered in all,
// and `stop` asked as the walk goes.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/generator/formats/image_archive.h"

namespace tarvane {

// How many OCI indexes may stand one inside another below index.json, and
// how many manifests one may list.
inline constexpr int kMaxIndexDepth = 4;
inline constexpr std::size_t kMaxIndexWidth = 1024;
// How many manifests, each counted as often as an index gathers it from
// another, a walk may gather: its time and what it keeps stay bounded.
inline constexpr std::uint64_t kMaxIndexGathered = 1 << 16;

// The hex digest a config path or a digest names: "blobs/sha256/HEX",
// "HEX.json", "sha256:HEX".
std::string digestHex(std::string_view named);

// The path of the blob of `digest` in the OCI layout.
std::string blobPath(std::string_view digest);

class IndexWalk {
 public:
  // The image manifests an entry leads to (their hex digests, each once, in
  // order), and the blobs on the way that the tar lacks.
  struct Leaves {
    std::vector<std::string> manifests;
    std::vector<std::string> missing;
  };
  // A blob the walk refused, and why: "an OCI index nested more than 4 deep".
  struct Refusal {
    std::string path;
    std::string problem;
  };

  // `archive` and `stop` must outlive the walk.
  IndexWalk(const ImageArchive& archive, const std::function<bool()>& stop) : archive_(archive), stop_(stop) {}

  // Null when the walk refused a blob (refusal) or was asked to stop.
  const Leaves* leaves(const IndexEntry& entry) { return visit(entry.digest, entry.mediaType, 0); }
  const std::optional<Refusal>& refusal() const { return refusal_; }
  bool stopped() const { return stopped_; }

  // The image manifest of a leaf.
  const OciManifest& manifest(const std::string& hex) const;

 private:
  const Leaves* refuse(const std::string& path, std::string problem);
  const Leaves* visit(const std::string& digest, const std::string& mediaType, int depth);

  const ImageArchive& archive_;
  const std::function<bool()>& stop_;
  std::map<std::string, std::optional<Leaves>> memo_;  // by hex digest; empty while it is walked
  std::uint64_t visits_ = 0;
  std::uint64_t gathered_ = 0;
  std::optional<Refusal> refusal_;
  bool stopped_ = false;
};

}  // namespace tarvane
