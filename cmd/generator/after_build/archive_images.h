#pragma once

// The image an archive holds, found as the engines find it: by the names
// of Docker's manifest.json (Docker 20.10, Podman, and the classic image
// store of Docker 25 and later) and of the OCI layout's index.json (the
// containerd image store), or by its ID; the two files held to each other
// where both are there; then that image whole, as a load reads it: its
// config and layers in the tar, as many layers as its config lists, each
// a tar.

#include <functional>
#include <optional>
#include <string>

#include "cmd/generator/after_build/archive_problem.h"
#include "cmd/generator/formats/image_archive.h"
#include "cmd/generator/record/saved_image.h"

namespace tarvane {

// What is wrong with the image `saved` in `archive`, read whole (the
// reading's own faults are the caller's); nothing when it is the image,
// whole, or when `stop`, asked as the indexes are walked, said to stop.
std::optional<ArchiveFinding> imageFinding(const ImageArchive& archive, const SavedImage& saved,
                                           const std::function<bool()>& stop);

}  // namespace tarvane
