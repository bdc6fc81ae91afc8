#pragma once

// Reads what a gzip-compressed tar of a saved image holds, in one streaming
// pass, as the engines' loads read it: the gzip stream is decompressed with
// zlib, the tar read as Go's archive/tar reads it (tar_reader.h), and the
// JSON files that say which image the archive holds read as Go's
// encoding/json reads them (archive_json.h): Docker's manifest.json (what
// Docker 20.10, Docker 25 and later, and Podman's docker-archive write),
// the OCI layout's index.json (Docker 25 and later), and every other small
// JSON file, configs and the manifests and indexes in blobs/sha256/, of
// which only their facts are kept. Of every other file only how it begins
// (layer_start.h). What an engine would read otherwise is refused: a name
// twice, an entry below a file or link of the same tar, an entry an image
// never holds (a device, a named pipe, a sparse file...), anything after
// the end of the tar. Every byte kept, names and link targets included,
// counts against one bound, kMaxArchiveKeptBytes, whatever the archive
// declares.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/generator/formats/archive_json.h"
#include "cmd/generator/formats/byte_source.h"
#include "cmd/generator/formats/layer_start.h"

namespace tarvane {

// A JSON file of the archive: absent, or what it says, or why it cannot be
// read ("not JSON", "larger than the 4194304 bytes read of it (… bytes)").
template <typename Content>
struct ArchiveJson {
  bool present = false;
  std::string problem;  // empty when `content` was read
  Content content;
};

// One entry of the tar.
struct ArchiveEntry {
  enum class Kind { file, directory, link };
  Kind kind = Kind::file;
  std::uint64_t size = 0;                 // of a file
  LayerStart start = LayerStart::notTar;  // how a file begins
  std::string target;                     // the name a link points at, resolved against its directory
};

struct ImageArchive {
  // How far the reading got.
  enum class Reading {
    whole,          // a whole gzip stream of a whole tar
    empty,          // a file of no bytes
    notGzip,        // no gzip header at the start (`problem`: "an uncompressed tar", "a file of N bytes")
    brokenGzip,     // data that zlib cannot decompress, or bytes after the stream (`problem` says which)
    truncatedGzip,  // the gzip stream ends early
    nothing,        // a gzip stream of no bytes
    notTar,         // decompressed bytes that do not begin with a tar header
    brokenTar,      // a tar that ends inside an entry, or a header that is not one (`problem`)
    ambiguousTar,   // a tar an engine would read otherwise (`problem` says how)
    beyondBound,    // more to keep than kMaxArchiveKeptBytes
    unreadable,     // the file could not be read to its end (`problem`)
    stopped,        // the caller's `stop` asked to end early
  };
  Reading reading = Reading::whole;
  std::string problem;

  std::uint64_t fileBytes = 0;                       // the size of the file
  std::uint64_t tarBytes = 0;                        // decompressed bytes read
  std::uint64_t files = 0;                           // regular files in the tar
  ArchiveJson<std::vector<SavedManifest>> manifest;  // manifest.json
  ArchiveJson<std::vector<IndexEntry>> index;        // index.json
  // Every entry by its name, cleaned (no "./", no trailing "/").
  std::map<std::string, ArchiveEntry> entries;
  // The facts of the other JSON files read, by name: configs and OCI blobs.
  std::map<std::string, JsonFacts> json;

  // The regular file at `path`, through the links that lead to it; null
  // when the tar holds none.
  const ArchiveEntry* file(std::string_view path) const;
  bool holds(std::string_view path) const { return file(path) != nullptr; }
  // The facts read of the JSON file at `path`, through links; null when
  // none were read (no such file, not JSON, too large).
  const JsonFacts* jsonOf(std::string_view path) const;

 private:
  // The name of the regular file `path` leads to; empty when none.
  std::string resolved(std::string_view path) const;
};

// Where the OCI layout keeps its blobs, each named by its SHA-256 in hex.
inline constexpr std::string_view kOciBlobDirectory = "blobs/sha256/";

// The bound of what a reading keeps: names, link targets, the JSON file
// being read and the facts kept of every one.
inline constexpr std::uint64_t kMaxArchiveKeptBytes = 8 << 20;
// A JSON file larger than this is not read.
inline constexpr std::uint64_t kMaxArchiveJsonBytes = 4 << 20;

// Reads `source` as a gzip-compressed tar of a saved image. `stop`, asked
// before each megabyte of the file and after each 16 MiB it decompresses,
// ends the reading early when it says so.
ImageArchive readImageArchive(const ByteSource& source, const std::function<bool()>& stop = {});

}  // namespace tarvane
