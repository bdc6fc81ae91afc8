// The files of one image, and whether it is whole.

#include "cmd/generator/after_build/image_files.h"

#include <utility>

#include "cmd/generator/after_build/index_walk.h"
#include "platform/files/path_syntax.h"

namespace tarvane {

namespace {

// The details passed in begin with "whose", to be read after a mention of the image.
std::optional<ArchiveFinding> brokenImage(std::string detail) {
  return ArchiveFinding{ArchiveProblem::brokenImage, {std::move(detail)}};
}

}  // namespace

// Paths are cleaned so that two spellings of one path compare equal, and the order of the layers
// counts. namedBy is left out: an image named by both manifest.json and index.json has one key.
std::string ImageFiles::key() const {
  std::string key = files::cleanPath(config, files::posixPaths);
  for (const std::string& layer : layers) key += "\n" + files::cleanPath(layer, files::posixPaths);
  return key;
}

// manifest.json gives paths in the tar, taken as they are; an OCI manifest gives digests, which
// the overload below turns into blob paths.
ImageFiles filesOf(const SavedManifest& manifest) { return {manifest.config, manifest.layers, "manifest.json"}; }

ImageFiles filesOf(const OciManifest& manifest) {
  ImageFiles files{blobPath(manifest.config), {}, "index.json"};
  for (const std::string& layer : manifest.layers) files.layers.push_back(blobPath(layer));
  return files;
}

// The config comes first, then the layers in order. A lacking layer that is listed twice is
// counted twice, as it is in the total that wholeImageFinding passes on.
std::vector<std::string> missingFiles(const ImageArchive& archive, const ImageFiles& image) {
  std::vector<std::string> missing;
  if (!archive.holds(image.config)) missing.push_back(image.config);
  for (const std::string& layer : image.layers) {
    if (!archive.holds(layer)) missing.push_back(layer);
  }
  return missing;
}

// `missing` must not be empty, since its first path is read. `files` is used only in the wording
// for manifest.json.
std::optional<ArchiveFinding> incompleteFinding(const std::vector<std::string>& missing, std::size_t files,
                                                std::string_view namedBy) {
  // Only the first path is shown; the text closes a parenthesis opened below. With a and b lacking
  // of three files: "2 of the 3 files its manifest.json names (a, …)".
  const std::string first = missing.front() + (missing.size() > 1 ? ", …)" : ")");
  if (namedBy == "manifest.json") {
    return ArchiveFinding{ArchiveProblem::incomplete,
                          {std::to_string(missing.size()) + " of the " + countText(files, "file", "files") +
                           " its manifest.json names (" + first}};
  }
  return ArchiveFinding{ArchiveProblem::incomplete,
                        {countText(missing.size(), "file", "files") + " that its index.json names (" + first}};
}

// The image's files are in the tar, its config lists as many layers as
// its manifest, and each layer is a tar.
std::optional<ArchiveFinding> wholeImageFinding(const ImageArchive& archive, const ImageFiles& image) {
  // This goes first because the lookups below use the result of archive.file without testing it
  // for null.
  const std::vector<std::string> missing = missingFiles(archive, image);
  // The one added to the layers is the config.
  if (!missing.empty()) return incompleteFinding(missing, image.layers.size() + 1, image.namedBy);
  const JsonFacts* config = archive.jsonOf(image.config);
  if (config == nullptr || !config->diffIds) {
    const std::uint64_t size = archive.file(image.config)->size;
    // The size is looked at first, so an oversized config is reported as such; then comes the
    // problem found in its JSON, and last the general text.
    const std::string why = size > kMaxArchiveJsonBytes
                                ? "larger than the " + std::to_string(kMaxArchiveJsonBytes) + " bytes read of it"
                            : config != nullptr && !config->problem.empty() ? config->problem
                                                                            : "not an image config (rootfs.diff_ids)";
    return brokenImage("whose config " + image.config + " is " + why);
  }
  // diffIds holds a count, so a config listing 3 layers against a manifest naming 2 is refused
  // here; which layers they are is not compared.
  if (*config->diffIds != image.layers.size()) {
    return brokenImage("whose config lists " + countText(*config->diffIds, "layer", "layers") +
                       " (rootfs.diff_ids) where its " + std::string(image.namedBy) + " names " +
                       std::to_string(image.layers.size()));
  }
  for (const std::string& layer : image.layers) {
    // Only notTar is refused; a layer with any other start passes.
    if (archive.file(layer)->start == LayerStart::notTar) {
      return brokenImage("whose layer " + layer + " does not begin with a tar header");
    }
  }
  return std::nullopt;
}

}  // namespace tarvane
