// The walk of OCI indexes, each blob once.

#include "cmd/generator/after_build/index_walk.h"

#include <set>
#include <utility>

namespace tarvane {

namespace {

// Types are matched exactly. A type that is neither an index's nor a manifest's, the empty one
// included, rules nothing out in visit, and the blob's content decides.
bool isIndexType(std::string_view type) {
  return type == "application/vnd.oci.image.index.v1+json" ||
         type == "application/vnd.docker.distribution.manifest.list.v2+json";
}
bool isManifestType(std::string_view type) {
  return type == "application/vnd.oci.image.manifest.v1+json" ||
         type == "application/vnd.docker.distribution.manifest.v2+json";
}

}  // namespace

// Each part is cut only if present, so "blobs/sha256/ab", "sha256:ab" and "ab.json" all give "ab",
// and a bare "ab" stays. Nothing checks that the rest is hex.
std::string digestHex(std::string_view named) {
  if (named.starts_with(kOciBlobDirectory)) named.remove_prefix(kOciBlobDirectory.size());
  if (named.starts_with("sha256:")) named.remove_prefix(std::string_view("sha256:").size());
  if (named.ends_with(".json")) named.remove_suffix(std::string_view(".json").size());
  return std::string(named);
}

std::string blobPath(std::string_view digest) { return std::string(kOciBlobDirectory) + digestHex(digest); }

// `hex` must come from Leaves::manifests: visit puts a digest there only once it has seen the
// blob's manifest, and both dereferences rely on that.
const OciManifest& IndexWalk::manifest(const std::string& hex) const {
  return *archive_.jsonOf(blobPath(hex))->manifest;
}

// Returns null so that visit can refuse and return in one statement.
const IndexWalk::Leaves* IndexWalk::refuse(const std::string& path, std::string problem) {
  refusal_ = Refusal{path, std::move(problem)};
  return nullptr;
}

// Walks depth first and keeps each blob's leaves in memo_. The pointer returned leads into that
// map, whose elements stay in place as others are added.
const IndexWalk::Leaves* IndexWalk::visit(const std::string& digest, const std::string& mediaType, int depth) {
  // Asked at every so many steps, those to a blob seen before too.
  if (++visits_ % 256 == 0 && stop_ && stop_()) {
    // Null without a refusal: the caller tells a stop by stopped().
    stopped_ = true;
    return nullptr;
  }
  const std::string hex = digestHex(digest);
  const std::string path = blobPath(digest);
  // An entry still empty belongs to an index whose walk has not ended. If A lists B and B lists A,
  // the second visit to A finds it empty and refuses.
  if (const auto done = memo_.find(hex); done != memo_.end()) {
    return done->second ? &*done->second : refuse(path, "an OCI index that leads back to itself");
  }
  // Must be set before the children are visited, or a loop would not be noticed.
  memo_[hex] = std::nullopt;
  Leaves leaves;
  const ArchiveEntry* file = archive_.file(path);
  const JsonFacts* facts = archive_.jsonOf(path);
  if (file == nullptr) {
    // A lacking blob is gathered and the walk goes on, so it does not count as a refusal.
    leaves.missing.push_back(path);
  } else if (facts != nullptr && facts->index && !isManifestType(mediaType)) {
    // Entries of index.json have depth 0, so indexes at depths 0 to 3 pass and one at depth 4 is
    // refused; a manifest may still stand there.
    if (depth >= kMaxIndexDepth) {
      return refuse(path, "an OCI index nested more than " + std::to_string(kMaxIndexDepth) + " deep");
    }
    if (facts->index->size() > kMaxIndexWidth) {
      return refuse(path, "an OCI index of more than " + std::to_string(kMaxIndexWidth) + " manifests");
    }
    std::set<std::string> seen, seenMissing;
    for (const IndexEntry& entry : *facts->index) {
      const Leaves* child = visit(entry.digest, entry.mediaType, depth + 1);
      // refusal_ already names the blob at fault, so it is passed up untouched.
      if (child == nullptr) return nullptr;
      // What an index gathers of its children is counted, each time: indexes
      // that share a wide one would otherwise copy it many times over.
      gathered_ += child->manifests.size() + child->missing.size();
      // An index of 1024 manifests costs 1024 when walked and 1024 again for each index listing
      // it: 63 of those make 65536, which passes, and the 64th is refused.
      if (gathered_ > kMaxIndexGathered) {
        return refuse(path,
                      "an OCI index that leads to manifests more than " + std::to_string(kMaxIndexGathered) + " times");
      }
      for (const std::string& manifest : child->manifests) {
        // The set drops repeats while the vector keeps the order of first sight.
        if (seen.insert(manifest).second) leaves.manifests.push_back(manifest);
      }
      for (const std::string& missing : child->missing) {
        if (seenMissing.insert(missing).second) leaves.missing.push_back(missing);
      }
    }
  } else if (facts != nullptr && facts->manifest && !isIndexType(mediaType)) {
    leaves.manifests.push_back(hex);
  } else if (file->size > kMaxArchiveJsonBytes) {
    return refuse(path, "larger than the " + std::to_string(kMaxArchiveJsonBytes) + " bytes read of it");
  } else {
    return refuse(path, facts != nullptr && !facts->problem.empty() ? facts->problem : "not an OCI manifest or index");
  }
  // Replaces the empty mark, so later visits get these leaves at once.
  return &*(memo_[hex] = std::move(leaves));
}

}  // namespace tarvane
