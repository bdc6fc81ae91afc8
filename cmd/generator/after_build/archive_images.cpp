// The image of an archive, found by name or ID in manifest.json and
// index.json, and checked whole.

#include "cmd/generator/after_build/archive_images.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "cmd/generator/after_build/image_files.h"
#include "cmd/generator/after_build/index_walk.h"
#include "cmd/generator/refusals/image_reference.h"

namespace tarvane {

namespace {

using Problem = ArchiveProblem;

// A name an engine wrote, in full ("docker.io/library/alpine:3"), as names
// are compared; as written when it is no reference.
std::string fullName(std::string_view written) {
  const std::optional<ImageReference> reference = parseImageReference(written);
  return reference ? reference->full() : std::string(written);
}

// The name an index entry gives its image: the containerd annotation, or
// the full reference Podman writes in the OCI one; empty for none, or for
// the tag alone that Docker writes there.
std::string entryName(const IndexEntry& entry) {
  if (!entry.imageName.empty()) return fullName(entry.imageName);
  if (entry.refName.find_first_of("/:") != std::string::npos) return fullName(entry.refName);
  return "";
}

// The images of manifest.json and index.json by name, each name once.
struct NamedImages {
  std::map<std::string, const SavedManifest*> saved;  // manifest.json's, by full name
  std::vector<const SavedManifest*> untagged;
  std::map<std::string, const IndexEntry*> indexed;  // index.json's, by full name
  std::vector<const IndexEntry*> unnamed;
};

std::optional<ArchiveFinding> twice(const std::string& name, std::string_view file) {
  return ArchiveFinding{Problem::namedTwice, {"the image " + name + " twice in " + std::string(file)}};
}

std::optional<ArchiveFinding> nameImages(const ImageArchive& archive, NamedImages* named) {
  for (const SavedManifest& image : archive.manifest.content) {
    if (image.repoTags.empty()) named->untagged.push_back(&image);
    for (const std::string& tag : image.repoTags) {
      if (!named->saved.emplace(fullName(tag), &image).second) return twice(tag, "manifest.json");
    }
  }
  for (const IndexEntry& entry : archive.index.content) {
    const std::string name = entryName(entry);
    if (name.empty()) {
      named->unnamed.push_back(&entry);
    } else if (!named->indexed.emplace(name, &entry).second) {
      return twice(name, "index.json");
    }
  }
  return std::nullopt;
}

// The checks of one archive: what it names, and the image saved.
class ImageSearch {
 public:
  ImageSearch(const ImageArchive& archive, const SavedImage& saved, const std::function<bool()>& stop)
      : archive_(archive), saved_(saved), walk_(archive, stop) {}

  std::optional<ArchiveFinding> run() {
    if (archive_.index.content.size() > kMaxIndexWidth) {
      return ArchiveFinding{
          Problem::badManifest,
          {"index.json", "an OCI index of more than " + std::to_string(kMaxIndexWidth) + " manifests"}};
    }
    if (std::optional<ArchiveFinding> found = nameImages(archive_, &named_)) return found;
    const bool both = archive_.manifest.present && archive_.index.present;
    if (both) {
      if (std::optional<ArchiveFinding> found = disagreement(); found || walk_.stopped()) return found;
    }
    if (archive_.manifest.present) return savedInManifest();
    return savedInIndex();
  }

 private:
  // Whether `entry` leads to the image `image`; nothing when the walk ended
  // or the comparisons passed their bound.
  std::optional<bool> leadsTo(const IndexEntry& entry, const SavedManifest& image) {
    const IndexWalk::Leaves* leaves = walk_.leaves(entry);
    if (leaves == nullptr) return std::nullopt;
    compared_ += leaves->manifests.size();
    if (compared_ > kMaxCompared) return std::nullopt;
    auto [keys, added] = leafKeys_.try_emplace(leaves);
    if (added) {
      for (const std::string& hex : leaves->manifests) keys->second.push_back(filesOf(walk_.manifest(hex)).key());
    }
    return std::find(keys->second.begin(), keys->second.end(), filesOf(image).key()) != keys->second.end();
  }

  // Whether one of `entries` leads to one of `images`; nothing when the
  // walk ended.
  std::optional<bool> anyPair(const std::vector<const IndexEntry*>& entries,
                              const std::vector<const SavedManifest*>& images) {
    for (const IndexEntry* entry : entries) {
      for (const SavedManifest* image : images) {
        const std::optional<bool> same = leadsTo(*entry, *image);
        if (!same || *same) return same;
      }
    }
    return false;
  }

  // What the walk refused, or the comparisons' bound; nothing when the walk
  // was asked to stop.
  std::optional<ArchiveFinding> refused() const {
    if (compared_ > kMaxCompared) {
      return ArchiveFinding{Problem::badManifest,
                            {"index.json", "an OCI index whose images lead to manifests more than " +
                                               std::to_string(kMaxCompared) + " times"}};
    }
    if (!walk_.refusal()) return std::nullopt;
    return ArchiveFinding{Problem::badManifest, {walk_.refusal()->path, walk_.refusal()->problem}};
  }

  std::optional<ArchiveFinding> disagree(std::string detail) {
    return ArchiveFinding{Problem::disagreeingIndex, {std::move(detail)}};
  }

  // manifest.json and index.json name the same images, each with the same
  // config and layers.
  std::optional<ArchiveFinding> disagreement() {
    for (const auto& [name, image] : named_.saved) {
      const auto entry = named_.indexed.find(name);
      if (entry == named_.indexed.end()) return disagree("manifest.json names " + name + ", index.json does not");
      const std::optional<bool> same = leadsTo(*entry->second, *image);
      if (!same) return refused();
      if (!*same) return disagree("they give " + name + " another config or other layers");
    }
    for (const auto& [name, entry] : named_.indexed) {
      if (!named_.saved.contains(name)) return disagree("index.json names " + name + ", manifest.json does not");
    }
    for (const SavedManifest* image : named_.untagged) {
      const std::optional<bool> found = anyPair(named_.unnamed, {image});
      if (!found) return refused();
      if (!*found) {
        return disagree("manifest.json holds an untagged image (config " + digestHex(image->config).substr(0, 12) +
                        ") that index.json does not");
      }
    }
    for (const IndexEntry* entry : named_.unnamed) {
      const std::optional<bool> found = anyPair({entry}, named_.untagged);
      if (!found) return refused();
      if (!*found) {
        return disagree("index.json holds an unnamed image (manifest " + digestHex(entry->digest).substr(0, 12) +
                        ") that manifest.json does not");
      }
    }
    return std::nullopt;
  }

  // The reference the saved image's name is; nothing for an ID.
  std::optional<ImageReference> reference() const {
    return saved_.id.empty() ? parseImageReference(saved_.text) : std::nullopt;
  }

  // A name without a registry host that the archive holds only as Podman
  // completes it from its own store, with localhost/.
  std::optional<ArchiveFinding> localName(const std::optional<ImageReference>& reference, bool named) const {
    if (!reference || reference->hostGiven || !named) return std::nullopt;
    const std::string local = "localhost/" + reference->familiar();
    return ArchiveFinding{Problem::localName, {local, saved_.text, local}};
  }

  std::optional<ArchiveFinding> other() const { return ArchiveFinding{Problem::otherImage, {namedImages()}}; }

  std::optional<ArchiveFinding> savedInManifest() {
    const SavedManifest* image = nullptr;
    if (saved_.id.empty()) {
      const std::optional<ImageReference> wanted = reference();
      const auto found = wanted ? named_.saved.find(wanted->full()) : named_.saved.end();
      if (found == named_.saved.end()) {
        const bool local = wanted && named_.saved.contains(fullName("localhost/" + wanted->familiar()));
        if (std::optional<ArchiveFinding> completed = localName(wanted, local)) return completed;
        return other();
      }
      image = found->second;
    } else {
      // The containerd image store's ID is its manifest's digest.
      std::vector<const IndexEntry*> ofTheId;
      for (const IndexEntry& entry : archive_.index.content) {
        if (digestHex(entry.digest).starts_with(saved_.id)) ofTheId.push_back(&entry);
      }
      std::set<const SavedManifest*> images;
      for (const SavedManifest& candidate : archive_.manifest.content) {
        bool byId = digestHex(candidate.config).starts_with(saved_.id);
        for (const IndexEntry* entry : ofTheId) {
          if (byId) break;
          const std::optional<bool> same = leadsTo(*entry, candidate);
          if (!same) return refused();
          byId = *same;
        }
        if (byId) images.insert(&candidate);
      }
      if (images.empty()) return other();
      if (images.size() > 1) {
        return ArchiveFinding{Problem::namedTwice,
                              {countText(images.size(), "image", "images") + " of the ID " + saved_.id}};
      }
      image = *images.begin();
    }
    return wholeImageFinding(archive_, filesOf(*image));
  }

  bool entryIsSaved(const IndexEntry& entry, const std::optional<ImageReference>& wanted, std::string_view local) {
    const std::string name = entryName(entry);
    if (!saved_.id.empty()) {
      if (digestHex(entry.digest).starts_with(saved_.id)) return true;
      const IndexWalk::Leaves* leaves = walk_.leaves(entry);
      return leaves != nullptr && std::any_of(leaves->manifests.begin(), leaves->manifests.end(), [&](auto& hex) {
               return digestHex(walk_.manifest(hex).config).starts_with(saved_.id);
             });
    }
    if (!wanted) return false;
    if (!local.empty()) return name == local;
    return name == wanted->full() || (name.empty() && entry.refName == wanted->tag);
  }

  std::optional<ArchiveFinding> savedInIndex() {
    const std::optional<ImageReference> wanted = reference();
    std::vector<const IndexEntry*> found;
    for (const IndexEntry& entry : archive_.index.content) {
      if (entryIsSaved(entry, wanted, "")) found.push_back(&entry);
      if (walk_.refusal() || walk_.stopped()) return refused();
    }
    if (found.empty()) {
      const bool local =
          wanted &&
          std::any_of(archive_.index.content.begin(), archive_.index.content.end(), [&](const IndexEntry& entry) {
            return entryIsSaved(entry, wanted, fullName("localhost/" + wanted->familiar()));
          });
      if (std::optional<ArchiveFinding> completed = localName(wanted, local)) return completed;
      return other();
    }
    if (found.size() > 1) return twice(saved_.text, "index.json");
    const IndexWalk::Leaves* leaves = walk_.leaves(*found.front());
    if (leaves == nullptr) return refused();
    // An index of several platforms carries the blobs of some only: the
    // first whole image is the one loaded.
    std::vector<std::string> firstMissing = leaves->missing;
    for (std::size_t i = 0; i < leaves->manifests.size(); ++i) {
      const ImageFiles files = filesOf(walk_.manifest(leaves->manifests[i]));
      std::vector<std::string> missing = missingFiles(archive_, files);
      if (missing.empty()) return wholeImageFinding(archive_, files);
      if (i == 0) firstMissing = std::move(missing);
    }
    if (firstMissing.empty()) {
      return ArchiveFinding{
          Problem::badManifest,
          {"index.json", "an OCI index whose entry for " + saved_.text + " leads to no image manifest"}};
    }
    return incompleteFinding(firstMissing, 0, "index.json");
  }

  // What the archive's manifests name, for the message: "the image a:1",
  // "the images a:1, b:2 and 3 more", "an untagged image (config 0123456789ab)".
  std::string namedImages() const {
    std::vector<std::string> names;
    for (const SavedManifest& manifest : archive_.manifest.content) {
      if (manifest.repoTags.empty())
        names.push_back("an untagged image (config " + digestHex(manifest.config).substr(0, 12) + ")");
      names.insert(names.end(), manifest.repoTags.begin(), manifest.repoTags.end());
    }
    if (names.empty()) {
      for (const IndexEntry& entry : archive_.index.content) {
        const std::string& name = entry.imageName.empty() ? entry.refName : entry.imageName;
        names.push_back(name.empty() ? "an untagged image (manifest " + digestHex(entry.digest).substr(0, 12) + ")"
                                     : name);
      }
    }
    if (names.empty()) return "an image manifest that names no image";
    std::string text = names.size() == 1 && !names[0].starts_with("an ") ? "the image "
                       : names.size() > 1                                ? "the images "
                                                                         : "";
    const std::size_t shown = std::min<std::size_t>(names.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) text += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > shown) text += " and " + std::to_string(names.size() - shown) + " more";
    return text;
  }

  // The bound of the comparisons of manifest.json's images with the
  // manifests index.json's lead to, each image with each of its entry's.
  static constexpr std::uint64_t kMaxCompared = kMaxIndexGathered * 16;

  const ImageArchive& archive_;
  const SavedImage& saved_;
  IndexWalk walk_;
  NamedImages named_;
  // The files of the manifests of each walk's leaves, as compared.
  std::map<const IndexWalk::Leaves*, std::vector<std::string>> leafKeys_;
  std::uint64_t compared_ = 0;
};

}  // namespace

std::optional<ArchiveFinding> imageFinding(const ImageArchive& archive, const SavedImage& saved,
                                           const std::function<bool()>& stop) {
  ImageSearch search(archive, saved, stop);
  return search.run();
}

}  // namespace tarvane
