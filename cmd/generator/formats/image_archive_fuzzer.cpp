// Property: any bytes, read as an image archive and also gzip-compressed
// first (so that the tar and JSON readers see them, not only the gzip
// header), go through the reader and the archive check, by name and by ID,
// without a crash, a hang or unbounded memory; the check says something
// unless the reading was whole, and every JSON file's facts are those of a
// file the tar holds.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cmd/generator/after_build/archive_check.h"
#include "cmd/generator/formats/image_archive.h"

namespace {

std::string gzipped(std::string_view bytes) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void check(const std::string& bytes) {
  const tarvane::ImageArchive archive = tarvane::readImageArchive(tarvane::StringBytes(bytes));
  for (const char* image : {"localhost/x:1", "sha256:0"}) {
    const std::string mismatch = tarvane::archiveMismatch(archive, tarvane::savedImageOf(image));
    if (archive.reading != tarvane::ImageArchive::Reading::whole && mismatch.empty()) std::abort();
  }
  for (const auto& [name, facts] : archive.json) {
    if (!archive.holds(name)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  check(bytes);
  check(gzipped(bytes));
  return 0;
}
