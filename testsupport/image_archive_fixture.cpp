// Hand-made image archives: a small tar writer, gzip through zlib, and the
// layouts of Docker 20.10's and Docker 26's saves.

#include "testsupport/image_archive_fixture.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "cmd/generator/record/saved_image.h"
#include "cmd/generator/refusals/image_reference.h"

namespace tarvane::testing {

namespace {

// Tar works in blocks of this size: a header fills one, and a body is padded to a whole number of
// them.
constexpr std::size_t kBlock = 512;

// `value` in octal, NUL-terminated, in a field of `length` bytes at `at`;
// base-256 when octal cannot hold it.
void putNumber(std::string& header, std::size_t at, std::size_t length, std::uint64_t value) {
  // Each of the length - 1 digits holds three bits, so a 12-byte field takes 33 bits in octal and
  // a size of 8 GiB is the first to need base-256. There the first byte is only the marker 0x80,
  // and the value fills the rest with its lowest byte last.
  if (value >> (3 * (length - 1)) != 0) {
    header[at] = static_cast<char>(0x80);
    for (std::size_t i = length - 1; i > 0; --i, value >>= 8) header[at + i] = static_cast<char>(value & 0xff);
    return;
  }
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*llo", static_cast<int>(length - 1), static_cast<unsigned long long>(value));
  // Replaces one byte less than the field, so its last byte keeps what the header held before:
  // NUL, except in the checksum field.
  header.replace(at, length - 1, digits);
}

// Text that fills its field exactly gets no NUL after it. Longer text throws, as it would
// otherwise run into the next field.
void putText(std::string& header, std::size_t at, std::size_t length, std::string_view text) {
  if (text.size() > length) throw std::invalid_argument("tar field too long: " + std::string(text));
  header.replace(at, text.size(), text);
}

std::string headerOf(const TarEntry& entry) {
  std::string header(kBlock, '\0');
  putText(header, 0, 100, entry.name);
  putNumber(header, 100, 8, entry.type == '5' ? 0755 : 0644);
  putNumber(header, 108, 8, 0);
  putNumber(header, 116, 8, 0);
  // declaredSize lets a header promise a length that the entry's own body does not have;
  // zeroLayerArchive depends on it.
  putNumber(header, 124, 12, entry.declaredSize.value_or(entry.body.size()));
  putNumber(header, 136, 12, 0);
  header[156] = entry.type;
  putText(header, 157, 100, entry.link);
  putText(header, 257, 6, std::string_view("ustar\0", 6));
  putText(header, 263, 2, "00");
  std::uint32_t sum = 0;
  // The checksum is taken with its own eight bytes as spaces, so every other field must be written
  // before this line.
  header.replace(148, 8, 8, ' ');
  for (char c : header) sum += static_cast<unsigned char>(c);
  // Six digits are enough: 512 bytes of 255 add up to 130560, below the 262144 where octal would
  // need a seventh. The field ends as digits, NUL, space.
  putNumber(header, 148, 7, sum);
  header[154] = '\0';
  return header;
}

// The recipe's form of `image`, and its tags as the manifest lists them.
struct Named {
  std::string config;  // hex
  std::vector<std::string> tags;
  std::string imageName;  // the full reference, for the OCI annotation
  std::string refName;    // the tag alone
};

Named namedAs(std::string_view image) {
  const SavedImage saved = savedImageOf(image);
  if (!saved.id.empty()) {
    // Pads an ID to the 64 hex digits of a config name: 12 digits gain 52 zeros. The min keeps the
    // subtraction from wrapping round for a longer ID. An image saved by ID has no tags and no
    // names.
    return {saved.id + std::string(64 - std::min<std::size_t>(saved.id.size(), 64), '0'), {}, "", ""};
  }
  const std::optional<ImageReference> reference = parseImageReference(saved.text);
  if (!reference) throw std::invalid_argument("not an image reference: " + std::string(image));
  return {std::string(kFixtureConfigId), {reference->familiar()}, reference->full(), reference->tag};
}

// An empty list becomes null, not []. Items are not escaped, so they must hold no quote or
// backslash.
std::string quotedList(const std::vector<std::string>& items) {
  if (items.empty()) return "null";
  std::string list = "[";
  for (const std::string& item : items) list += (list.size() > 1 ? "," : "") + ("\"" + item + "\"");
  return list + "]";
}

// A layer of one small file.
std::string layerTar() { return tarOf({{"hello", "hello from the fixture image\n"}}); }

// The layer digest is the constant kFixtureLayerId; nothing here hashes layerTar, so changing the
// layer's bytes leaves the digest as it was.
std::string configJson() {
  return R"({"architecture":"amd64","os":"linux","config":{"Env":["PATH=/bin"]},"rootfs":{"type":"layers",)"
         R"("diff_ids":["sha256:)" +
         std::string(kFixtureLayerId) + R"("]}})";
}

}  // namespace

std::string tarOf(const std::vector<TarEntry>& entries, bool end) {
  std::string tar;
  for (const TarEntry& entry : entries) {
    tar += headerOf(entry);
    tar += entry.body;
    // The outer remainder keeps a body of exactly whole blocks from gaining an extra one: 5 bytes
    // gain 507, while 0 or 512 gain none. The padding follows the real body, not declaredSize.
    tar.append((kBlock - entry.body.size() % kBlock) % kBlock, '\0');
  }
  // Two zero blocks end a tar. Without them the result can be joined with further pieces, as the
  // large archives below do.
  if (end) tar.append(2 * kBlock, '\0');
  return tar;
}

std::string paxRecords(const std::vector<std::pair<std::string, std::string>>& records) {
  std::string body;
  for (const auto& [key, value] : records) {
    // For path=ab this is 9 characters. The search starts at 10, but two digits and 9 characters
    // make 11, so it moves on to 11, which fits.
    const std::string record = " " + key + "=" + value + "\n";
    // The length counts its own digits.
    std::size_t length = record.size() + 1;
    while (std::to_string(length).size() + record.size() != length) ++length;
    body += std::to_string(length) + record;
  }
  return body;
}

std::string gzipOf(std::string_view bytes) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // Room for the worst case lets the single deflate call below finish; the string is then cut to
  // the bytes written.
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

std::vector<TarEntry> savedImageEntries(std::string_view saved) {
  const Named named = namedAs(saved);
  const std::string layer(kFixtureLayerId);
  std::string repositories = "{}";
  if (!named.tags.empty()) {
    const std::string& tag = named.tags.front();
    // Splits at the last colon, so a registry port stays with the name: localhost:5000/app:1 gives
    // localhost:5000/app and 1.
    const std::size_t colon = tag.rfind(':');
    repositories = "{\"" + tag.substr(0, colon) + "\":{\"" + tag.substr(colon + 1) + "\":\"" + layer + "\"}}";
  }
  return {
      {layer + "/", "", '5'},
      {layer + "/VERSION", "1.0"},
      {layer + "/json", R"({"id":")" + layer + R"(","os":"linux"})"},
      {layer + "/layer.tar", layerTar()},
      {named.config + ".json", configJson()},
      {"manifest.json", R"([{"Config":")" + named.config + R"(.json","RepoTags":)" + quotedList(named.tags) +
                            R"(,"Layers":[")" + layer + R"(/layer.tar"]}])"},
      {"repositories", repositories},
  };
}

std::vector<TarEntry> ociImageEntries(std::string_view saved) {
  const Named named = namedAs(saved);
  const std::string blobs = "blobs/sha256/";
  const std::string manifest = R"({"schemaVersion":2,"mediaType":"application/vnd.oci.image.manifest.v1+json",)"
                               R"("config":{"mediaType":"application/vnd.oci.image.config.v1+json","digest":"sha256:)" +
                               named.config +
                               R"(","size":1},"layers":[{"mediaType":)"
                               R"("application/vnd.oci.image.layer.v1.tar","digest":"sha256:)" +
                               std::string(kFixtureLayerId) + R"(","size":1}]})";
  std::string annotations;
  if (!named.imageName.empty()) {
    annotations = R"(,"annotations":{"io.containerd.image.name":")" + named.imageName +
                  R"(","org.opencontainers.image.ref.name":")" + named.refName + R"("})";
  }
  const std::string index = R"({"schemaVersion":2,"mediaType":"application/vnd.oci.image.index.v1+json",)"
                            R"("manifests":[{"mediaType":"application/vnd.oci.image.manifest.v1+json",)"
                            R"("digest":"sha256:)" +
                            std::string(kFixtureManifestId) + R"(","size":1)" + annotations + "}]}";
  return {
      {"blobs/", "", '5'},
      {blobs, "", '5'},
      {blobs + std::string(kFixtureLayerId), layerTar()},
      {blobs + std::string(kFixtureManifestId), manifest},
      {blobs + named.config, configJson()},
      {"index.json", index},
      {"manifest.json", R"([{"Config":")" + blobs + named.config + R"(","RepoTags":)" + quotedList(named.tags) +
                            R"(,"Layers":[")" + blobs + std::string(kFixtureLayerId) + R"("]}])"},
      {"oci-layout", R"({"imageLayoutVersion":"1.0.0"})"},
  };
}

std::string savedImageTar(std::string_view saved) { return tarOf(savedImageEntries(saved)); }

std::string nestedIndexArchive(int levels, std::size_t width, bool whole) {
  const auto level = [](int k) {
    const std::string number = std::to_string(k);
    // Keeps the digest at 64 characters whatever the number: level 12 is 1de0, 58 zeros and 12.
    return "1de0" + std::string(60 - number.size(), '0') + number;
  };
  const std::string manifest(kFixtureManifestId);
  const std::string bottom = whole ? manifest : std::string(64, 'd');
  std::vector<TarEntry> entries = ociImageEntries("x:1");
  // Leaves index.json as the only route to the image.
  std::erase_if(entries, [](const TarEntry& entry) { return entry.name == "manifest.json"; });
  for (TarEntry& entry : entries) {
    if (entry.name != "index.json") continue;
    entry.body.replace(entry.body.find(manifest), manifest.size(), level(1));
    const std::string type = "image.manifest";
    // Only the first match changes, which is the type of the entry index.json lists; its own type
    // already says index.
    entry.body.replace(entry.body.find(type), type.size(), "image.index");
  }
  for (int k = 1; k <= levels; ++k) {
    const bool last = k == levels;
    std::string index = R"({"schemaVersion":2,"manifests":[)";
    for (std::size_t i = 0; i < width; ++i) {
      index += std::string(i == 0 ? "" : ",") + R"({"mediaType":"application/vnd.oci.image.)" +
               (last ? "manifest" : "index") + R"(.v1+json","digest":"sha256:)" + (last ? bottom : level(k + 1)) +
               R"(","size":1})";
    }
    entries.emplace_back("blobs/sha256/" + level(k), index + "]}");
  }
  return gzipOf(tarOf(entries));
}

// Before each hard link comes a GNU 'K' entry whose 1 MiB body is that link's target. The target
// is compressed once and repeated, which works because joined gzip members unpack to their
// contents joined.
std::string linkTargetsArchive(int links) {
  const std::string target = gzipOf(tarOf({{"././@LongLink", std::string(1 << 20, 't'), 'K'}}, false));
  std::string archive;
  for (int i = 0; i < links; ++i)
    archive += target + gzipOf(tarOf({{"link" + std::to_string(i), "", '1', "t"}}, false));
  return archive + gzipOf(std::string(2 * kBlock, '\0'));
}

std::string repeatedManifestsArchive() {
  std::string images = "[";
  while (images.size() < 4'000'000) images += R"({"Config":"c.json","RepoTags":["x:1"],"Layers":["l.tar"]},)";
  // Overwrites the comma after the last element, closing the array.
  images.back() = ']';
  const std::string manifest = gzipOf(tarOf({{"manifest.json", images}}, false));
  std::string archive;
  for (int i = 0; i < 40; ++i) archive += manifest;
  return archive + gzipOf(std::string(2 * kBlock, '\0'));
}

// The first member holds only a header declaring the full size; the layer's body follows as
// repeated members of 64 MiB of zeros, 16 for each GiB. The piece must divide a GiB evenly, or the
// zeros would run past the declared size.
std::string zeroLayerArchive(int gib) {
  constexpr std::uint64_t kPiece = 64 << 20;
  const std::uint64_t size = static_cast<std::uint64_t>(gib) << 30;
  std::string archive = gzipOf(tarOf({{"layer.tar", "", '0', "", size}}, false));
  const std::string zeros = gzipOf(std::string(kPiece, '\0'));
  for (std::uint64_t done = 0; done < size; done += kPiece) archive += zeros;
  return archive + gzipOf(std::string(2 * kBlock, '\0'));
}

}  // namespace tarvane::testing
