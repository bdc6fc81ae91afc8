#pragma once

// Small image archives made by hand for the tests: tars laid out as the
// engines' saves lay them out, and gzip streams of them as `gzip -n`
// writes them. The stand-ins that fake a `docker save` write
// savedImageTar (through the image_archive_fixture program), so that the
// check after the build (cmd/generator/after_build/archive_check.h) accepts what they
// save; the check's own tests make every way of failing it from the same
// pieces. The digests are made up: no engine would load these images.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvane::testing {

// One entry of a tar.
struct TarEntry {
  TarEntry(std::string name_, std::string body_, char type_ = '0', std::string link_ = "",
           std::optional<std::uint64_t> declaredSize_ = std::nullopt)
      : name(std::move(name_)),
        body(std::move(body_)),
        type(type_),
        link(std::move(link_)),
        declaredSize(declaredSize_) {}

  std::string name;
  std::string body;
  char type = '0';   // '0' a file, '2' a symbolic link, '5' a directory, 'x' PAX records, 'L' a long name
  std::string link;  // the target of a link
  // The size the header declares, when it is not the body's: a tar cut
  // short, or one that claims more than it holds.
  std::optional<std::uint64_t> declaredSize;
};

// The tar of `entries`, in ustar headers (a size that octal cannot hold in
// base-256, as GNU tar and Go write it), with the end-of-archive blocks
// unless `end` is false.
std::string tarOf(const std::vector<TarEntry>& entries, bool end = true);

// PAX records ("LENGTH KEY=VALUE\n" each), the body of a TarEntry of type 'x'.
std::string paxRecords(const std::vector<std::pair<std::string, std::string>>& records);

// `bytes` gzip-compressed as `gzip -n` compresses them: no name, no time.
std::string gzipOf(std::string_view bytes);

// The entries of Docker 20.10's `docker save` of a one-layer image named
// `saved` (as the recipe hands it to docker save: an image ID in hex, or a
// reference with its tag): LAYER/VERSION, LAYER/json, LAYER/layer.tar,
// CONFIG.json, manifest.json ([{Config, RepoTags, Layers}]) and
// repositories. An ID's config is named by the ID, padded with zeros to 64
// digits, and the image has no tags, as a save by ID gives.
std::vector<TarEntry> savedImageEntries(std::string_view saved);

// The same image as Docker 26 saves it: in the OCI layout (oci-layout,
// index.json whose manifest carries the annotations
// io.containerd.image.name, in full, and org.opencontainers.image.ref.name,
// the tag) with blobs/sha256/ for the layer, the config and the manifest,
// and Docker's manifest.json beside it.
std::vector<TarEntry> ociImageEntries(std::string_view saved);

// The tar of savedImageEntries: what a stand-in's `docker save SAVED` writes.
std::string savedImageTar(std::string_view saved);

// Archives that declare far more than they hold, each some megabytes of
// joined gzip members (every piece compressed once, as the test-time
// budget needs): `links` hard links with link targets of 1 MiB; 40
// manifest.json entries of 4 MB, each of some 77,000 images; a layer of
// `gib` GiB of zeros.
std::string linkTargetsArchive(int links = 1500);
std::string repeatedManifestsArchive();
std::string zeroLayerArchive(int gib);

// The image of ociImageEntries("x:1") without manifest.json, its
// index.json leading to the manifest through `levels` OCI indexes, each
// listing the next `width` times: blobs/sha256/1de0…0K for level K; the
// last level's to a manifest the tar lacks unless `whole`, so that a walk
// finds no whole image.
std::string nestedIndexArchive(int levels, std::size_t width, bool whole = true);

// The hex digests the fixtures give the image's config and its one layer.
inline constexpr std::string_view kFixtureConfigId = "c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00";
inline constexpr std::string_view kFixtureLayerId = "1a7e001a7e001a7e001a7e001a7e001a7e001a7e001a7e001a7e001a7e001a7e";
inline constexpr std::string_view kFixtureManifestId =
    "3a51f0003a51f0003a51f0003a51f0003a51f0003a51f0003a51f0003a51f000";

}  // namespace tarvane::testing
