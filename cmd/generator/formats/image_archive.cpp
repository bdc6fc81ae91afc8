// The streaming reader of a saved image's archive: zlib's inflate, the tar
// headers (ustar, with GNU long names and PAX records, as Go's archive/tar
// writes them for Docker and Podman), and the JSON files that name the image.

#include "cmd/generator/formats/image_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/files/path_syntax.h"

namespace tarvane {

namespace {

using Json = nlohmann::json;

constexpr std::size_t kBlock = 512;
constexpr std::size_t kReadBytes = 1 << 20;
constexpr std::size_t kInflatedBytes = 256 << 10;
// `stop` is asked before every block of the file and after every so many
// decompressed bytes: a megabyte of gzip can hold a gigabyte of zeros.
constexpr std::uint64_t kAskEveryBytes = 16 << 20;
// Go's archive/tar reads PAX records and GNU long names of at most 1 MiB.
constexpr std::uint64_t kMaxSpecialBytes = 1 << 20;

std::string sizeText(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// A tar path as the manifests name it: cleaned, without "./" or a trailing "/".
std::string cleanName(std::string_view name) {
  std::string clean = files::cleanPath(name, files::posixPaths);
  return clean == "." ? std::string() : clean;
}

// A NUL-terminated field of a header.
std::string_view field(const char* header, std::size_t offset, std::size_t length) {
  std::string_view text(header + offset, length);
  return text.substr(0, text.find('\0'));
}

// A numeric field: octal digits between blanks and NULs, or base-256 (the
// first byte's high bit set) for values octal cannot hold.
std::optional<std::uint64_t> number(const char* header, std::size_t offset, std::size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(header + offset);
  std::uint64_t value = 0;
  if ((bytes[0] & 0x80) != 0) {
    if ((bytes[0] & 0x40) != 0) return std::nullopt;  // negative
    for (std::size_t i = 0; i < length; ++i) {
      if (value >> 55 != 0) return std::nullopt;
      value = value << 8 | (i == 0 ? bytes[0] & 0x7f : bytes[i]);
    }
    return value;
  }
  std::size_t i = 0;
  while (i < length && (bytes[i] == ' ' || bytes[i] == '\0')) ++i;
  bool digits = false;
  for (; i < length && bytes[i] >= '0' && bytes[i] <= '7'; ++i) {
    if (value >> 60 != 0) return std::nullopt;
    value = value << 3 | static_cast<std::uint64_t>(bytes[i] - '0');
    digits = true;
  }
  for (; i < length; ++i) {
    if (bytes[i] != ' ' && bytes[i] != '\0') return std::nullopt;
  }
  if (!digits) return std::nullopt;
  return value;
}

// The header's checksum field matches its bytes, summed as unsigned or (as
// some old tars did) as signed bytes, with the field itself as blanks.
bool checksumMatches(const char* header) {
  const std::optional<std::uint64_t> stored = number(header, 148, 8);
  if (!stored) return false;
  std::int64_t unsignedSum = 0;
  std::int64_t signedSum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const bool inField = i >= 148 && i < 156;
    unsignedSum += inField ? ' ' : static_cast<unsigned char>(header[i]);
    signedSum += inField ? ' ' : static_cast<signed char>(header[i]);
  }
  return static_cast<std::int64_t>(*stored) == unsignedSum || static_cast<std::int64_t>(*stored) == signedSum;
}

// The value of `key` when it is a string; empty otherwise.
std::string stringAt(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A list of strings, or null for none; nothing when it is something else.
std::optional<std::vector<std::string>> stringsAt(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::vector<std::string>();
  if (!found->is_array()) return std::nullopt;
  std::vector<std::string> strings;
  for (const Json& item : *found) {
    if (!item.is_string()) return std::nullopt;
    strings.push_back(item.get<std::string>());
  }
  return strings;
}

std::optional<std::vector<IndexEntry>> indexEntries(const Json& index) {
  if (!index.is_object()) return std::nullopt;
  const auto manifests = index.find("manifests");
  if (manifests == index.end() || !manifests->is_array()) return std::nullopt;
  std::vector<IndexEntry> entries;
  for (const Json& item : *manifests) {
    if (!item.is_object() || !item.contains("digest") || !item["digest"].is_string()) return std::nullopt;
    IndexEntry entry{stringAt(item, "mediaType"), stringAt(item, "digest"), {}, {}};
    if (const auto annotations = item.find("annotations"); annotations != item.end() && annotations->is_object()) {
      entry.imageName = stringAt(*annotations, "io.containerd.image.name");
      entry.refName = stringAt(*annotations, "org.opencontainers.image.ref.name");
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

void readManifest(std::string_view text, ArchiveJson<std::vector<SavedManifest>>* manifest) {
  const Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded()) {
    manifest->problem = "not JSON";
    return;
  }
  const char* const shape = "not a JSON array of {Config, RepoTags, Layers}";
  if (!json.is_array()) {
    manifest->problem = shape;
    return;
  }
  for (const Json& item : json) {
    std::optional<std::vector<std::string>> tags, layers;
    if (item.is_object()) {
      tags = stringsAt(item, "RepoTags");
      layers = stringsAt(item, "Layers");
    }
    if (!tags || !layers || stringAt(item, "Config").empty()) {
      manifest->problem = shape;
      manifest->content.clear();
      return;
    }
    manifest->content.push_back({stringAt(item, "Config"), std::move(*tags), std::move(*layers)});
  }
}

void readIndex(std::string_view text, ArchiveJson<std::vector<IndexEntry>>* index) {
  const Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded()) {
    index->problem = "not JSON";
    return;
  }
  std::optional<std::vector<IndexEntry>> entries = indexEntries(json);
  if (!entries) {
    index->problem = "not an OCI index (a JSON object with a list of manifests, each with its digest)";
    return;
  }
  index->content = std::move(*entries);
}

// A blob that is an OCI manifest or index; nothing for any other (a config,
// a small layer).
std::optional<OciBlob> readBlob(std::string_view text) {
  const Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  OciBlob blob;
  if (std::optional<std::vector<IndexEntry>> entries = indexEntries(json)) {
    blob.manifests = std::move(*entries);
    return blob;
  }
  const auto config = json.find("config");
  const auto layers = json.find("layers");
  if (config == json.end() || !config->is_object() || layers == json.end() || !layers->is_array()) {
    return std::nullopt;
  }
  blob.config = stringAt(*config, "digest");
  for (const Json& layer : *layers) {
    if (layer.is_object()) blob.layers.push_back(stringAt(layer, "digest"));
  }
  return blob;
}

// Takes the decompressed bytes of the tar as they come and reads its headers;
// the bodies pass by, but for the few kept (PAX records, GNU long names, the
// JSON files that name the image).
class TarReader {
 public:
  explicit TarReader(ImageArchive* archive) : archive_(archive) {}

  // False once the reading must end: the tar is broken or too large.
  bool take(std::string_view bytes) {
    archive_->tarBytes += bytes.size();
    while (!bytes.empty() && !failed_) {
      switch (state_) {
        case State::header: {
          const std::size_t n = std::min(kBlock - header_.size(), bytes.size());
          header_.append(bytes.substr(0, n));
          bytes.remove_prefix(n);
          if (header_.size() == kBlock) {
            onHeader();
            header_.clear();
          }
          break;
        }
        case State::body: {
          const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
          if (keep_ != Keep::nothing) kept_.append(bytes.substr(0, n));
          bytes.remove_prefix(n);
          left_ -= n;
          if (left_ == 0) endOfBody();
          break;
        }
        case State::padding: {
          const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
          bytes.remove_prefix(n);
          left_ -= n;
          if (left_ == 0) state_ = State::header;
          break;
        }
        case State::end: return true;
      }
    }
    return !failed_;
  }

  // At the end of the decompressed bytes.
  void finish() {
    if (failed_ || state_ == State::end) return;
    if (archive_->tarBytes == 0) {
      fail(ImageArchive::Reading::nothing, "");
    } else if (entries_ == 0 && state_ == State::header) {
      fail(ImageArchive::Reading::notTar, "");
    } else if (state_ == State::header && header_.empty()) {
      fail(ImageArchive::Reading::brokenTar, "a tar without its end-of-archive blocks");
    } else if (state_ == State::header) {
      fail(ImageArchive::Reading::brokenTar, "a tar that ends inside the header after " + name_);
    } else {
      fail(ImageArchive::Reading::brokenTar, "a tar that ends inside " + (name_.empty() ? "a header" : name_));
    }
  }

 private:
  enum class State { header, body, padding, end };
  enum class Keep { nothing, pax, longName, longLink, manifest, index, blob };

  void fail(ImageArchive::Reading reading, std::string problem) {
    failed_ = true;
    archive_->reading = reading;
    archive_->problem = std::move(problem);
  }

  void onHeader() {
    const char* header = header_.data();
    if (std::all_of(header_.begin(), header_.end(), [](char c) { return c == '\0'; })) {
      state_ = State::end;
      return;
    }
    std::optional<std::uint64_t> size = number(header, 124, 12);
    if (!checksumMatches(header) || !size) {
      if (entries_ == 0) {
        fail(ImageArchive::Reading::notTar, "");
      } else {
        fail(ImageArchive::Reading::brokenTar, "a tar whose header after " + name_ + " is not a tar header");
      }
      return;
    }
    const char type = header[156];
    keep_ = Keep::nothing;
    kept_.clear();
    if (type == 'x' || type == 'L' || type == 'K') {
      if (*size > kMaxSpecialBytes) {
        fail(ImageArchive::Reading::brokenTar,
             "a tar with a header record of " + sizeText(*size) + ", more than " + sizeText(kMaxSpecialBytes));
        return;
      }
      keep_ = type == 'x' ? Keep::pax : type == 'L' ? Keep::longName : Keep::longLink;
      startBody(*size);
      return;
    }
    if (type == 'g') {  // global PAX records: nothing of them matters here
      startBody(*size);
      return;
    }
    onEntry(header, type, paxSize_.value_or(*size));
  }

  void onEntry(const char* header, char type, std::uint64_t size) {
    std::string name = longName_;
    if (name.empty()) name = paxPath_;
    if (name.empty()) {
      const std::string_view prefix = field(header, 345, 155);
      const bool ustar = std::string_view(header + 257, 6) == std::string_view("ustar\0", 6);
      name =
          std::string(ustar && !prefix.empty() ? std::string(prefix) + "/" : "") + std::string(field(header, 0, 100));
    }
    std::string link = longLink_;
    if (link.empty()) link = paxLinkPath_;
    if (link.empty()) link = field(header, 157, 100);
    longName_.clear();
    longLink_.clear();
    paxPath_.clear();
    paxLinkPath_.clear();
    paxSize_.reset();

    name_ = cleanName(name);
    if (++entries_ > kMaxArchiveEntries || (nameBytes_ += name_.size()) > kMaxArchiveNameBytes) {
      fail(ImageArchive::Reading::tooManyEntries, "");
      return;
    }
    // Links, directories and devices have no body, whatever their size says.
    if (type == '1' || type == '2' || type == '3' || type == '4' || type == '5' || type == '6') {
      if (type == '1') archive_->links[name_] = cleanName(link);
      if (type == '2') {
        const std::size_t slash = name_.rfind('/');
        const std::string directory = slash == std::string::npos ? "" : name_.substr(0, slash + 1);
        archive_->links[name_] = cleanName(link.starts_with('/') ? link : directory + link);
      }
      if (type == '1' || type == '2') archive_->names.insert(name_);
      startBody(0);
      return;
    }
    ++archive_->files;
    archive_->names.insert(name_);
    if (name_ == "manifest.json") {
      keepJson(size, Keep::manifest, &archive_->manifest.present, &archive_->manifest.problem);
    } else if (name_ == "index.json") {
      keepJson(size, Keep::index, &archive_->index.present, &archive_->index.problem);
    } else if (name_.starts_with(kOciBlobDirectory) && size <= kMaxArchiveBlobJsonBytes &&
               (blobBytes_ += size) <= kMaxArchiveBlobsBytes) {
      keep_ = Keep::blob;
    }
    startBody(size);
  }

  // Keeps manifest.json or index.json when it is not larger than its bound.
  void keepJson(std::uint64_t size, Keep keep, bool* present, std::string* problem) {
    *present = true;
    if (size > kMaxArchiveJsonBytes) {
      *problem = "larger than the " + sizeText(kMaxArchiveJsonBytes) + " read of it (" + sizeText(size) + ")";
    } else {
      keep_ = keep;
    }
  }

  void startBody(std::uint64_t size) {
    left_ = size;
    padding_ = (kBlock - size % kBlock) % kBlock;
    state_ = State::body;
    if (size == 0) endOfBody();
  }

  void endOfBody() {
    switch (keep_) {
      case Keep::nothing: break;
      case Keep::pax: readPax(); break;
      case Keep::longName: longName_ = kept_.substr(0, kept_.find('\0')); break;
      case Keep::longLink: longLink_ = kept_.substr(0, kept_.find('\0')); break;
      case Keep::manifest: readManifest(kept_, &archive_->manifest); break;
      case Keep::index: readIndex(kept_, &archive_->index); break;
      case Keep::blob:
        if (std::optional<OciBlob> blob = readBlob(kept_)) {
          archive_->blobs["sha256:" + name_.substr(kOciBlobDirectory.size())] = std::move(*blob);
        }
        break;
    }
    keep_ = Keep::nothing;
    kept_.clear();
    left_ = padding_;
    state_ = left_ == 0 ? State::header : State::padding;
  }

  // PAX records, "LENGTH KEY=VALUE\n" each: the path, the link's target and
  // the size of the entry that follows.
  void readPax() {
    std::string_view records = kept_;
    while (!records.empty()) {
      const std::size_t blank = records.find(' ');
      const std::optional<std::uint64_t> length =
          blank == std::string_view::npos || blank > 20 ? std::nullopt : decimal(records.substr(0, blank));
      if (!length || *length <= blank + 1 || *length > records.size() || records[*length - 1] != '\n') {
        fail(ImageArchive::Reading::brokenTar, "a tar with PAX records that cannot be read");
        return;
      }
      const std::string_view record = records.substr(blank + 1, *length - blank - 2);
      records.remove_prefix(*length);
      const std::size_t equals = record.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view key = record.substr(0, equals);
      const std::string_view value = record.substr(equals + 1);
      if (key == "path") paxPath_ = value;
      if (key == "linkpath") paxLinkPath_ = value;
      if (key == "size") {
        paxSize_ = decimal(value);
        if (!paxSize_) fail(ImageArchive::Reading::brokenTar, "a tar with a PAX size that is not a number");
      }
    }
  }

  static std::optional<std::uint64_t> decimal(std::string_view digits) {
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
  }

  ImageArchive* archive_;
  State state_ = State::header;
  bool failed_ = false;
  std::string header_;
  std::uint64_t left_ = 0;
  std::uint64_t padding_ = 0;
  Keep keep_ = Keep::nothing;
  std::string kept_;
  std::string name_;  // of the last entry
  std::string longName_, longLink_, paxPath_, paxLinkPath_;
  std::optional<std::uint64_t> paxSize_;
  std::uint64_t entries_ = 0;
  std::uint64_t nameBytes_ = 0;
  std::uint64_t blobBytes_ = 0;
};

// zlib's inflate for gzip streams, ended however the reading ends.
class Inflater {
 public:
  Inflater() { ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

bool ImageArchive::holds(std::string_view path) const {
  std::string name = cleanName(path);
  // A chain of links is followed a few steps, never round in a circle.
  for (int step = 0; step < 8; ++step) {
    if (!names.contains(name)) return false;
    const auto link = links.find(name);
    if (link == links.end()) return true;
    name = link->second;
  }
  return false;
}

ImageArchive readImageArchive(const ByteSource& source, const std::function<bool()>& stop) {
  ImageArchive archive;
  const std::uint64_t size = source.size();
  archive.fileBytes = size;
  const auto fail = [&archive](ImageArchive::Reading reading, std::string problem) {
    archive.reading = reading;
    archive.problem = std::move(problem);
    return archive;
  };
  if (size == 0) return fail(ImageArchive::Reading::empty, "");
  if (source.read(0, 2) != "\x1f\x8b") {
    const bool tar = source.read(257, 5) == "ustar";
    return fail(ImageArchive::Reading::notGzip, tar ? "an uncompressed tar" : "a file of " + sizeText(size));
  }
  Inflater inflater;
  if (!inflater.ready()) return fail(ImageArchive::Reading::unreadable, "zlib could not start");
  z_stream& z = inflater.stream();
  TarReader tar(&archive);
  std::vector<unsigned char> out(kInflatedBytes);
  std::uint64_t offset = 0;
  bool streamEnded = false;
  bool outputFull = false;  // zlib may hold more output for the same input
  std::uint64_t sinceAsked = kAskEveryBytes;
  const auto stopping = [&](std::uint64_t bytes) {
    sinceAsked += bytes;
    if (sinceAsked < kAskEveryBytes || !stop) return false;
    sinceAsked = 0;
    return stop();
  };
  while (offset < size || outputFull) {
    std::string chunk;
    if (z.avail_in == 0 && offset < size) {
      if (stopping(kAskEveryBytes)) return fail(ImageArchive::Reading::stopped, "");
      chunk = source.read(offset, static_cast<std::size_t>(std::min<std::uint64_t>(kReadBytes, size - offset)));
      if (chunk.empty()) return fail(ImageArchive::Reading::unreadable, "no bytes at offset " + std::to_string(offset));
      offset += chunk.size();
      z.next_in = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_in = static_cast<uInt>(chunk.size());
    }
    do {
      if (streamEnded) {
        if (z.avail_in == 0) break;
        // Another gzip member may follow, as gzip itself reads concatenated
        // streams; anything else after the stream is not gzip's.
        if (z.next_in[0] != 0x1f || (z.avail_in > 1 && z.next_in[1] != 0x8b)) {
          return fail(ImageArchive::Reading::brokenGzip,
                      sizeText(size - offset + z.avail_in) + " after the end of the gzip stream");
        }
        inflateReset(&z);
        streamEnded = false;
      }
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int status = inflate(&z, Z_NO_FLUSH);
      const std::size_t produced = out.size() - z.avail_out;
      outputFull = z.avail_out == 0;
      if (produced > 0 && !tar.take(std::string_view(reinterpret_cast<const char*>(out.data()), produced))) {
        return archive;
      }
      if (stopping(produced)) return fail(ImageArchive::Reading::stopped, "");
      if (status == Z_STREAM_END) {
        streamEnded = true;
        outputFull = false;
      } else if (status == Z_DATA_ERROR || status == Z_NEED_DICT) {
        return fail(ImageArchive::Reading::brokenGzip, z.msg != nullptr ? z.msg : "invalid data");
      } else if (status == Z_MEM_ERROR) {
        return fail(ImageArchive::Reading::unreadable, "zlib ran out of memory");
      } else if (status == Z_BUF_ERROR) {
        outputFull = false;  // no progress without more input
      }
    } while (z.avail_in > 0 || outputFull);
  }
  if (!streamEnded) return fail(ImageArchive::Reading::truncatedGzip, "");
  tar.finish();
  return archive;
}

}  // namespace tarvane
