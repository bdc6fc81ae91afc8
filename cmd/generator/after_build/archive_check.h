#pragma once

// The check of the image archive after an embedding build: image.tar.gz in
// the scratch directory, which every launcher carries, must be a gzip stream
// of a tar that holds the image the recipe saved, whole, and that every
// engine reads alike. A save that wrote nothing, a DOCKER program that ended
// with 0 without saving, another image, a save cut short, or an archive an
// engine would load otherwise would give launchers that fail only on the
// receiver's machine.

#include <functional>
#include <string>
#include <string_view>

#include "cmd/generator/after_build/archive_images.h"
#include "cmd/generator/formats/image_archive.h"
#include "cmd/generator/record/saved_image.h"
#include "platform/base/error.h"

namespace tarvane {

// The check's rules, one a problem: what it looks at (for the documents),
// what the archive holds in the message and the likely cause ("{}" stands
// for the details the check found, those of `holds` first).
struct ArchiveRule {
  ArchiveProblem problem;
  std::string_view looksAt;
  std::string_view holds;
  std::string_view cause;
};
extern const ArchiveRule kArchiveRules[19];

// The rule of `problem`.
const ArchiveRule& archiveRule(ArchiveProblem problem);

// Why `archive` is not the image `saved`, whole; empty when it is, or when
// `stop` said to stop. The text reads "WHAT IT HOLDS, not the image IMAGE
// saved by docker save: LIKELY CAUSE", e.g.
//   holds a tar of 1 file and no image manifest, not the image localhost/x:1
//   saved by docker save: DOCKER ran a program that ended with 0 without
//   saving the image
// The image a manifest names is the one saved when the engine wrote it in
// Docker's familiar form ("alpine:3", as Docker's RepoTags do) or in full
// ("docker.io/library/alpine:3", as Podman and the OCI index do); a name
// given without a registry host that the archive holds only as Podman
// completes one from its own store ("localhost/x:1" for "x:1") is refused:
// Docker would run another image. An image ID is a prefix of the digest of
// the saved image's config, or of its OCI manifest (Docker's containerd
// image store). That image must be whole (archive_images.h).
std::string archiveMismatch(const ImageArchive& archive, const SavedImage& saved,
                            const std::function<bool()>& stop = {});

// Reads SCRATCH/image.tar.gz (readImageArchive) and checks it
// (archiveMismatch) against the image that --image `image` saves. Success,
// or an error with status 1 and one line: "image.tar.gz " and the mismatch,
// and that the launchers built carry it. `stop` ends the reading early (an
// interrupt): the result is then a success, which the interrupt outweighs.
Error checkImageArchive(const std::string& scratch, std::string_view image, const std::function<bool()>& stop = {});

}  // namespace tarvane
