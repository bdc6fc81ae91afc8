#pragma once

// Reads what a gzip-compressed tar of a saved image holds, in one streaming
// pass: the gzip stream is decompressed with zlib, the tar headers are read
// and every entry's body skipped, and only the small JSON files that say
// which image the archive holds are kept: Docker's manifest.json (what Docker
// 20.10, Docker 25 and later, and Podman's docker-archive write), the OCI
// layout's index.json (Docker 25 and later), and the manifests it points at
// in blobs/sha256/. Memory stays bounded whatever sizes the archive declares:
// a JSON file larger than its bound is not kept, and a tar of more entries
// than a saved image has is not read on.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/generator/formats/executable.h"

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

// An OCI manifest or index kept from blobs/sha256/.
struct OciBlob {
  std::string config;                 // a manifest's config digest
  std::vector<std::string> layers;    // a manifest's layer digests
  std::vector<IndexEntry> manifests;  // an index's entries
};

// A JSON file of the archive: absent, or what it says, or why it cannot be
// read ("not JSON", "larger than the 4194304 bytes read of it (… bytes)").
template <typename Content>
struct ArchiveJson {
  bool present = false;
  std::string problem;  // empty when `content` was read
  Content content;
};

struct ImageArchive {
  // How far the reading got.
  enum class Reading {
    whole,           // a whole gzip stream of a whole tar
    empty,           // a file of no bytes
    notGzip,         // no gzip header at the start (`problem`: "an uncompressed tar", "a file of N bytes")
    brokenGzip,      // data that zlib cannot decompress, or bytes after the stream (`problem` says which)
    truncatedGzip,   // the gzip stream ends early
    nothing,         // a gzip stream of no bytes
    notTar,          // decompressed bytes that do not begin with a tar header
    brokenTar,       // a tar that ends inside an entry, or a header that is not one (`problem`)
    tooManyEntries,  // more entries, or longer names, than kMaxArchiveEntries and kMaxArchiveNameBytes allow
    unreadable,      // the file could not be read to its end (`problem`)
    stopped,         // the caller's `stop` asked to end early
  };
  Reading reading = Reading::whole;
  std::string problem;

  std::uint64_t fileBytes = 0;                       // the size of the file
  std::uint64_t tarBytes = 0;                        // decompressed bytes read
  std::uint64_t files = 0;                           // regular files in the tar
  ArchiveJson<std::vector<SavedManifest>> manifest;  // manifest.json
  ArchiveJson<std::vector<IndexEntry>> index;        // index.json
  std::map<std::string, OciBlob> blobs;              // by digest, "sha256:…"

  // Whether the tar holds a file at `path` (a regular file, or a link to
  // one that the tar holds).
  bool holds(std::string_view path) const;

  // Every name the tar holds (directories left out), cleaned; links
  // separately, with the names they point at, resolved against their own
  // directory.
  std::set<std::string> names;
  std::map<std::string, std::string> links;
};

// Where the OCI layout keeps its blobs, each named by its SHA-256 in hex.
inline constexpr std::string_view kOciBlobDirectory = "blobs/sha256/";

// Bounds of what is kept, whatever the archive declares.
inline constexpr std::uint64_t kMaxArchiveJsonBytes = 4 << 20;       // manifest.json, index.json
inline constexpr std::uint64_t kMaxArchiveBlobJsonBytes = 64 << 10;  // each blob kept
inline constexpr std::uint64_t kMaxArchiveBlobsBytes = 4 << 20;      // all of them
inline constexpr std::uint64_t kMaxArchiveEntries = 100000;
inline constexpr std::uint64_t kMaxArchiveNameBytes = 16 << 20;

// Reads `source` as a gzip-compressed tar of a saved image. `stop`, asked
// before each megabyte of the file and after each 16 MiB it decompresses,
// ends the reading early when it says so.
ImageArchive readImageArchive(const ByteSource& source, const std::function<bool()>& stop = {});

}  // namespace tarvane
