#pragma once

// How a file of an image archive begins, as an engine's load reads a layer:
// a tar (a header, or the zero blocks of an empty tar), a gzip stream of
// one (decompressed as far as its first blocks: the containerd image store
// keeps a pulled layer compressed), or a zstd stream (known by its magic
// number only). Only the first bytes are ever looked at or kept.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarvane {

enum class LayerStart {
  tar,      // a tar header, zero blocks, or no bytes at all
  gzipTar,  // a gzip stream that begins with one of those
  zstd,     // zstd's magic number
  notTar,   // anything else
};

// Takes a file's bytes from its start and says how it begins.
class LayerStartReader {
 public:
  LayerStartReader();
  ~LayerStartReader();
  LayerStartReader(const LayerStartReader&) = delete;
  LayerStartReader& operator=(const LayerStartReader&) = delete;

  // The next bytes of the file; passed over once enough is known.
  void take(std::string_view bytes);
  // At the end of the file.
  LayerStart finish();

 private:
  struct Gzip;
  void inflate(std::string_view bytes);

  std::string head_;  // the first bytes of the file, or of what its gzip stream holds
  bool decided_ = false;
  std::unique_ptr<Gzip> gzip_;
  bool gzipFailed_ = false;
};

}  // namespace tarvane
