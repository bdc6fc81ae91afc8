// The first bytes of a layer, and with zlib those of a compressed one.

#include "cmd/generator/formats/layer_start.h"

#include <algorithm>

#include "cmd/generator/formats/gzip_inflater.h"
#include "cmd/generator/formats/tar_reader.h"

namespace tarvane {

namespace {

// A header, or the two zero blocks of an empty tar.
constexpr std::size_t kHeadBytes = 1024;

bool isZeros(std::string_view bytes) { return bytes.find_first_not_of('\0') == std::string_view::npos; }

// As Go's archive/tar reads the start of a layer: nothing at all, a header,
// or a zero block that is the end (followed by a zero block or by nothing).
bool beginsAsTar(std::string_view head) {
  if (head.empty()) return true;
  if (head.size() < kHeadBytes / 2) return false;
  const std::string_view first = head.substr(0, kHeadBytes / 2);
  if (isZeros(first)) return isZeros(head.substr(kHeadBytes / 2));
  return isTarHeader(first);
}

}  // namespace

struct LayerStartReader::Gzip {
  GzipInflater inflater;
  bool ended = false;
};

LayerStartReader::LayerStartReader() = default;
LayerStartReader::~LayerStartReader() = default;

void LayerStartReader::take(std::string_view bytes) {
  while (!decided_ && !bytes.empty()) {
    if (gzip_) {
      inflate(bytes);
      return;
    }
    const std::size_t n = std::min(bytes.size(), kHeadBytes - head_.size());
    head_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (head_.starts_with("\x1f\x8b")) {
      // What came so far is the gzip stream's: it is decompressed from its start.
      const std::string compressed = std::move(head_);
      head_.clear();
      gzip_ = std::make_unique<Gzip>();
      inflate(compressed);
    } else if (head_.size() == kHeadBytes) {
      decided_ = true;
    }
  }
}

void LayerStartReader::inflate(std::string_view bytes) {
  z_stream& z = gzip_->inflater.stream();
  gzipFailed_ |= !gzip_->inflater.ready();
  char out[kHeadBytes];
  while (!bytes.empty() && !gzip_->ended && !gzipFailed_ && head_.size() < kHeadBytes) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1 << 16));
    const uInt given = z.avail_in;
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = static_cast<uInt>(kHeadBytes - head_.size());
    const uInt room = z.avail_out;
    const int status = ::inflate(&z, Z_NO_FLUSH);
    head_.append(out, room - z.avail_out);
    bytes.remove_prefix(given - z.avail_in);
    gzip_->ended = status == Z_STREAM_END;
    const bool stuck = given == z.avail_in && room == z.avail_out;
    gzipFailed_ |= (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) || stuck;
  }
  decided_ = gzipFailed_ || gzip_->ended || head_.size() >= kHeadBytes;
}

LayerStart LayerStartReader::finish() {
  if (gzip_) {
    // A gzip stream that ends before its first block gave no tar.
    const bool whole = gzip_->ended || head_.size() >= kHeadBytes / 2;
    return !gzipFailed_ && whole && beginsAsTar(head_) ? LayerStart::gzipTar : LayerStart::notTar;
  }
  if (head_.starts_with("\x28\xb5\x2f\xfd")) return LayerStart::zstd;
  return beginsAsTar(head_) ? LayerStart::tar : LayerStart::notTar;
}

}  // namespace tarvane
