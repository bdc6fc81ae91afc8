// The rule applied to the image archive after an embedding build, and its
// table of problems, texts and likely causes.

#include "cmd/generator/after_build/archive_check.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/files/files.h"

namespace tarvane {

const ArchiveRule kArchiveRules[14] = {
    {ArchiveProblem::missing, "whether image.tar.gz is in the scratch directory", "is missing",
     "make ended with status 0 without running the recipe's save"},
    {ArchiveProblem::unreadable, "the file", "cannot be read ({})",
     "something other than the recipe wrote it while make ran"},
    {ArchiveProblem::empty, "its size", "is empty", "the gzip program on the search path wrote nothing"},
    {ArchiveProblem::notGzip, "its first two bytes, gzip's magic number", "is {}, not gzip-compressed",
     "the gzip program on the search path did not compress the save"},
    {ArchiveProblem::brokenGzip, "the gzip stream, decompressed with zlib to its end and checked by its CRC",
     "holds a damaged gzip stream ({})", "the file was changed after gzip wrote it, or the gzip program is not gzip"},
    {ArchiveProblem::truncatedGzip, "the end of the gzip stream", "holds a gzip stream cut short at {}",
     "gzip did not finish, and make went on (its errors ignored?)"},
    {ArchiveProblem::nothing, "the size of the decompressed stream", "holds an empty gzip stream",
     "DOCKER ran a program that ended with 0 without saving the image"},
    {ArchiveProblem::notTar, "the first tar header of the decompressed stream", "holds {} that are not a tar",
     "DOCKER ran a program that ended with 0 without saving the image"},
    {ArchiveProblem::brokenTar, "every tar header, and that the tar ends with its end-of-archive block", "holds {}",
     "the save was cut short (the engine stopped?), and make went on"},
    {ArchiveProblem::tooManyEntries, "the number of tar entries and the length of their names",
     "holds a tar of more than {}", "DOCKER ran a program that wrote something other than an image"},
    {ArchiveProblem::noManifest, "Docker's manifest.json and the OCI layout's index.json",
     "holds a tar of {} and no image manifest", "DOCKER ran a program that ended with 0 without saving the image"},
    {ArchiveProblem::badManifest, "the JSON of manifest.json and index.json", "holds a {} that is {}",
     "DOCKER ran a program that wrote something other than an image"},
    {ArchiveProblem::otherImage, "the names in manifest.json (RepoTags) and index.json (annotations), or the ID",
     "holds {}", "DOCKER saved another image than the one it was asked for"},
    {ArchiveProblem::incomplete, "that the tar holds the config and every layer that the image's manifest names",
     "holds an image without {}", "the program that saved it left out part of the image"},
};

namespace {

constexpr std::string_view kArchiveName = "image.tar.gz";

// `pattern` with each "{}" replaced by the next of `details`.
std::string filled(std::string_view pattern, const std::vector<std::string>& details) {
  std::string text;
  std::size_t next = 0;
  for (std::size_t at = pattern.find("{}"); at != std::string_view::npos; at = pattern.find("{}")) {
    text += pattern.substr(0, at);
    text += next < details.size() ? details[next++] : "";
    pattern.remove_prefix(at + 2);
  }
  return text + std::string(pattern);
}

struct Mismatch {
  ArchiveProblem problem;
  std::vector<std::string> details;
};

std::string count(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The hex digest a config path or a digest names: "blobs/sha256/HEX",
// "HEX.json", "sha256:HEX".
std::string digestHex(std::string_view named) {
  if (named.starts_with(kOciBlobDirectory)) named.remove_prefix(kOciBlobDirectory.size());
  if (named.starts_with("sha256:")) named.remove_prefix(std::string_view("sha256:").size());
  if (named.ends_with(".json")) named.remove_suffix(std::string_view(".json").size());
  return std::string(named);
}

std::string blobPath(std::string_view digest) { return std::string(kOciBlobDirectory) + digestHex(digest); }

// Whether `written`, a name an engine wrote, names the reference `saved`.
bool namesReference(std::string_view written, const ImageReference& saved) {
  const std::optional<ImageReference> reference = parseImageReference(written);
  if (!reference) return false;
  if (reference->full() == saved.full()) return true;
  // Podman completes a name without a registry host that it finds in its
  // own store with localhost/.
  return !saved.hostGiven && reference->full() == "localhost/" + saved.familiar();
}

// The reference the saved image's name is; nothing for an ID.
std::optional<ImageReference> referenceOf(const SavedImage& saved) {
  if (!saved.id.empty()) return std::nullopt;
  return parseImageReference(saved.text);
}

bool tagNamesImage(std::string_view tag, const SavedImage& saved) {
  const std::optional<ImageReference> reference = referenceOf(saved);
  return reference && namesReference(tag, *reference);
}

bool manifestNamesImage(const SavedManifest& manifest, const SavedImage& saved) {
  if (!saved.id.empty() && digestHex(manifest.config).starts_with(saved.id)) return true;
  return std::any_of(manifest.repoTags.begin(), manifest.repoTags.end(),
                     [&](const std::string& tag) { return tagNamesImage(tag, saved); });
}

bool indexEntryNamesImage(const IndexEntry& entry, const SavedImage& saved) {
  if (!saved.id.empty()) return digestHex(entry.digest).starts_with(saved.id);
  const std::optional<ImageReference> reference = referenceOf(saved);
  if (!reference) return false;
  if (!entry.imageName.empty()) return namesReference(entry.imageName, *reference);
  // Docker writes the tag alone here, Podman's OCI archive the reference.
  return entry.refName == reference->tag || namesReference(entry.refName, *reference);
}

// The files of `manifest` that the tar lacks.
std::vector<std::string> missingFiles(const ImageArchive& archive, const SavedManifest& manifest) {
  std::vector<std::string> missing;
  if (!archive.holds(manifest.config)) missing.push_back(manifest.config);
  for (const std::string& layer : manifest.layers) {
    if (!archive.holds(layer)) missing.push_back(layer);
  }
  return missing;
}

// The blobs of the OCI manifest or index at `digest` that the tar lacks,
// following an index to the first of its manifests that is whole (an index
// of several platforms carries the blobs of some only). A blob that was not
// kept (not JSON, or larger than its bound) is taken as it is.
std::vector<std::string> missingBlobs(const ImageArchive& archive, const std::string& digest, int depth = 0) {
  if (!archive.holds(blobPath(digest))) return {blobPath(digest)};
  const auto blob = archive.blobs.find("sha256:" + digestHex(digest));
  if (blob == archive.blobs.end() || depth > 4) return {};
  if (!blob->second.manifests.empty()) {
    std::vector<std::string> first;
    for (const IndexEntry& entry : blob->second.manifests) {
      std::vector<std::string> missing = missingBlobs(archive, entry.digest, depth + 1);
      if (missing.empty()) return {};
      if (first.empty()) first = std::move(missing);
    }
    return first;
  }
  SavedManifest manifest{blobPath(blob->second.config), {}, {}};
  for (const std::string& layer : blob->second.layers) manifest.layers.push_back(blobPath(layer));
  return missingFiles(archive, manifest);
}

// What the archive's manifests name, for the message: "the image a:1",
// "the images a:1, b:2 and 3 more", "an untagged image (config 0123456789ab)".
std::string namedImages(const ImageArchive& archive) {
  std::vector<std::string> names;
  for (const SavedManifest& manifest : archive.manifest.content) {
    if (manifest.repoTags.empty())
      names.push_back("an untagged image (config " + digestHex(manifest.config).substr(0, 12) + ")");
    names.insert(names.end(), manifest.repoTags.begin(), manifest.repoTags.end());
  }
  if (names.empty()) {
    for (const IndexEntry& entry : archive.index.content) {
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

std::optional<Mismatch> readingMismatch(const ImageArchive& archive) {
  using Reading = ImageArchive::Reading;
  switch (archive.reading) {
    case Reading::whole:
    case Reading::stopped: return std::nullopt;
    case Reading::empty: return Mismatch{ArchiveProblem::empty, {}};
    case Reading::notGzip: return Mismatch{ArchiveProblem::notGzip, {archive.problem}};
    case Reading::brokenGzip: return Mismatch{ArchiveProblem::brokenGzip, {archive.problem}};
    case Reading::truncatedGzip:
      return Mismatch{ArchiveProblem::truncatedGzip, {count(archive.fileBytes, "byte", "bytes")}};
    case Reading::nothing: return Mismatch{ArchiveProblem::nothing, {}};
    case Reading::notTar:
      return Mismatch{ArchiveProblem::notTar, {count(archive.tarBytes, "decompressed byte", "decompressed bytes")}};
    case Reading::brokenTar: return Mismatch{ArchiveProblem::brokenTar, {archive.problem}};
    case Reading::tooManyEntries:
      return Mismatch{ArchiveProblem::tooManyEntries,
                      {std::to_string(kMaxArchiveEntries) + " entries or " +
                       std::to_string(kMaxArchiveNameBytes >> 20) + " MiB of names"}};
    case Reading::unreadable: return Mismatch{ArchiveProblem::unreadable, {archive.problem}};
  }
  return std::nullopt;
}

std::optional<Mismatch> mismatch(const ImageArchive& archive, const SavedImage& saved) {
  if (std::optional<Mismatch> reading = readingMismatch(archive)) return reading;
  if (archive.reading == ImageArchive::Reading::stopped) return std::nullopt;
  if (!archive.manifest.present && !archive.index.present) {
    return Mismatch{ArchiveProblem::noManifest, {count(archive.files, "file", "files")}};
  }
  if (archive.manifest.present && !archive.manifest.problem.empty()) {
    return Mismatch{ArchiveProblem::badManifest, {"manifest.json", archive.manifest.problem}};
  }
  if (archive.index.present && !archive.index.problem.empty()) {
    return Mismatch{ArchiveProblem::badManifest, {"index.json", archive.index.problem}};
  }
  for (const SavedManifest& manifest : archive.manifest.content) {
    if (!manifestNamesImage(manifest, saved)) continue;
    const std::vector<std::string> missing = missingFiles(archive, manifest);
    if (missing.empty()) return std::nullopt;
    return Mismatch{ArchiveProblem::incomplete,
                    {std::to_string(missing.size()) + " of the " + count(manifest.layers.size() + 1, "file", "files") +
                     " its manifest.json names (" + missing.front() + (missing.size() > 1 ? ", …)" : ")")}};
  }
  for (const IndexEntry& entry : archive.index.content) {
    if (!indexEntryNamesImage(entry, saved)) continue;
    const std::vector<std::string> missing = missingBlobs(archive, entry.digest);
    if (missing.empty()) return std::nullopt;
    return Mismatch{ArchiveProblem::incomplete,
                    {count(missing.size(), "file", "files") + " that its index.json names (" + missing.front() +
                     (missing.size() > 1 ? ", …)" : ")")}};
  }
  return Mismatch{ArchiveProblem::otherImage, {namedImages(archive)}};
}

// The text of `found`: "WHAT IT HOLDS, not the image X saved by docker
// save: CAUSE" ("not the whole image" for one that lacks a part).
std::string describe(const Mismatch& found, const SavedImage& saved) {
  const ArchiveRule& rule = archiveRule(found.problem);
  return filled(rule.holds, found.details) +
         (found.problem == ArchiveProblem::incomplete ? ", not the whole image " : ", not the image ") + saved.text +
         " saved by docker save: " + std::string(rule.cause);
}

}  // namespace

const ArchiveRule& archiveRule(ArchiveProblem problem) {
  for (const ArchiveRule& rule : kArchiveRules) {
    if (rule.problem == problem) return rule;
  }
  return kArchiveRules[0];
}

std::string archiveMismatch(const ImageArchive& archive, const SavedImage& saved) {
  const std::optional<Mismatch> found = mismatch(archive, saved);
  return found ? describe(*found, saved) : std::string();
}

Error checkImageArchive(const std::string& scratch, std::string_view image, const std::function<bool()>& stop) {
  const SavedImage saved = savedImageOf(image);
  const std::string path = files::joinPath(scratch, std::string(kArchiveName));
  const std::string name(kArchiveName);
  if (files::stampOf(path).kind == files::FileStamp::Kind::none && files::otherThanRegularFile(path).empty()) {
    return Error::failure(name + " " + describe({ArchiveProblem::missing, {}}, saved));
  }
  files::InputFile file;
  if (Error error = file.open(path); error.failed()) {
    return Error::failure(name + " " + describe({ArchiveProblem::unreadable, {error.text()}}, saved) +
                          "; the launchers built carry it");
  }
  const std::string found = archiveMismatch(readImageArchive(FileBytes(file), stop), saved);
  if (found.empty()) return {};
  return Error::failure(name + " " + found + "; the launchers built carry it");
}

}  // namespace tarvane
