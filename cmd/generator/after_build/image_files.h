#pragma once

// One image as a load takes it: the paths of its config and its layers in
// the tar, from manifest.json or from an OCI manifest; and whether it is
// whole as a load reads it: every file there, as many layers as its config
// lists (rootfs.diff_ids), each beginning as a tar (layer_start.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/generator/after_build/archive_problem.h"
#include "cmd/generator/formats/image_archive.h"

namespace tarvane {

// One image as a load takes it: the paths of its config and its layers,
// and the file that named them.
struct ImageFiles {
  std::string config;
  std::vector<std::string> layers;
  std::string_view namedBy;

  // The files as compared: two images of one key are one image to a load.
  std::string key() const;
};

ImageFiles filesOf(const SavedManifest& manifest);
ImageFiles filesOf(const OciManifest& manifest);

// The files of `image` that the tar lacks.
std::vector<std::string> missingFiles(const ImageArchive& archive, const ImageFiles& image);

// An image without `missing`, of the `files` that `namedBy` names.
std::optional<ArchiveFinding> incompleteFinding(const std::vector<std::string>& missing, std::size_t files,
                                                std::string_view namedBy);

// What keeps `image` from being whole; nothing when it is.
std::optional<ArchiveFinding> wholeImageFinding(const ImageArchive& archive, const ImageFiles& image);

}  // namespace tarvane
