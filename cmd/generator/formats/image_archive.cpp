// The streaming reader of a saved image's archive: zlib's inflate, then the
// tar's entries taken as an engine's load would take them, each counted
// against the bound of what is kept.

#include "cmd/generator/formats/image_archive.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "cmd/generator/formats/gzip_inflater.h"
#include "cmd/generator/formats/tar_reader.h"
#include "platform/files/path_syntax.h"

namespace tarvane {

namespace {

using Failure = TarFailure::Kind;

constexpr std::size_t kReadBytes = 1 << 20;
constexpr std::size_t kInflatedBytes = 256 << 10;
// `stop` is asked before every block of the file and after every so many
// decompressed bytes: a megabyte of gzip can hold a gigabyte of zeros.
constexpr std::uint64_t kAskEveryBytes = 16 << 20;
// What an entry of `entries` or of the set of directories takes beside its
// name: the map's node and the entry itself.
constexpr std::uint64_t kEntryBytes = sizeof(std::map<std::string, ArchiveEntry>::value_type) + 32;
constexpr std::uint64_t kDirectoryBytes = sizeof(std::string) + 32;

std::string archiveSizeText(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// A tar path as the manifests name it: cleaned, without "./" or a trailing "/".
std::string cleanName(std::string_view name) {
  std::string clean = files::cleanPath(name, files::posixPaths);
  return clean == "." ? std::string() : clean;
}

TarFailure ambiguous(std::string problem) { return {Failure::ambiguous, std::move(problem)}; }

// What an entry of `type` is, as refused: "a named pipe".
std::string entryKind(char type) {
  switch (type) {
    case '3': return "a character device";
    case '4': return "a block device";
    case '6': return "a named pipe";
    case '7': return "a contiguous file";
    default: {
      const bool printable = type > ' ' && type < 0x7f;
      constexpr const char* kHex = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(type);
      return "an entry of type " +
             (printable ? "'" + std::string(1, type) + "'" : std::string("0x") + kHex[byte >> 4] + kHex[byte & 0xf]);
    }
  }
}

// Takes the tar's entries into an ImageArchive.
class ArchiveEntries final : public TarEntries {
 public:
  ArchiveEntries(ImageArchive* archive, KeptBytes* kept) : archive_(archive), kept_(kept) {}

  TarFailure header(const TarHeader& header) override {
    const std::string name = cleanName(header.name);
    if (name.starts_with('/') || name == ".." || name.starts_with("../")) {
      return ambiguous("a tar with an entry outside its top directory (" + header.name + ")");
    }
    ArchiveEntry entry;
    if (header.type == '1' || header.type == '2') {
      entry.kind = ArchiveEntry::Kind::link;
      entry.target = linkTarget(name, header);
    } else if (header.type == '5') {
      entry.kind = ArchiveEntry::Kind::directory;
    } else if (header.type != '0') {
      return ambiguous("a tar with " + entryKind(header.type) + " (" + header.name + ")");
    }
    if (name.empty()) {
      if (entry.kind == ArchiveEntry::Kind::directory) return {};  // the top directory, "./"
      return ambiguous("a tar with an entry outside its top directory (" + header.name + ")");
    }
    if (TarFailure failure = placed(name, entry.kind); failure.failed()) return failure;
    if (!kept_->take(kEntryBytes + name.size() + entry.target.size())) return {Failure::beyondBound, ""};
    entry.size = header.size;
    const auto at = archive_->entries.emplace(name, std::move(entry)).first;
    if (at->second.kind != ArchiveEntry::Kind::file) return {};
    ++archive_->files;
    file_ = &at->second;
    name_ = name;
    start_.emplace();
    return keepJson(header.size);
  }

  TarFailure body(std::string_view bytes) override {
    if (!file_) return {};
    start_->take(bytes);
    if (keep_ == Keep::factsIfJson && text_.empty()) {
      // Only a file whose first character opens an object or an array is JSON.
      const std::size_t first = bytes.find_first_not_of(" \t\r\n");
      if (first == std::string_view::npos) return {};
      if (bytes[first] != '{' && bytes[first] != '[') {
        drop();
        return {};
      }
    }
    if (keep_ != Keep::nothing) text_.append(bytes);
    return {};
  }

  TarFailure end() override {
    if (!file_) return {};
    file_->start = start_->finish();
    file_ = nullptr;
    start_.reset();
    switch (keep_) {
      case Keep::nothing: break;
      case Keep::manifest:
        archive_->manifest.problem = readSavedManifests(text_, kept_, &archive_->manifest.content);
        break;
      case Keep::index: {
        JsonFacts facts = readJsonFacts(text_, kept_);
        archive_->index.problem = !facts.problem.empty() ? facts.problem : facts.index ? "" : std::string(kNotAnIndex);
        if (facts.index) archive_->index.content = std::move(*facts.index);
        break;
      }
      case Keep::facts:
      case Keep::factsIfJson:
        if (kept_->take(kEntryBytes + name_.size())) archive_->json.emplace(name_, readJsonFacts(text_, kept_));
        break;
    }
    drop();
    return kept_->exhausted() ? TarFailure{Failure::beyondBound, ""} : TarFailure{};
  }

 private:
  enum class Keep { nothing, manifest, index, facts, factsIfJson };

  // A link's target as a name of the tar: a hard link's from the top, a
  // symbolic link's from the link's own directory.
  static std::string linkTarget(const std::string& name, const TarHeader& header) {
    if (header.type == '1' || header.link.starts_with('/')) return cleanName(header.link);
    const std::size_t slash = name.rfind('/');
    return cleanName((slash == std::string::npos ? "" : name.substr(0, slash + 1)) + header.link);
  }

  // Refuses a name that an engine's load, which writes every entry to its
  // own path, would take for another entry's: a name twice, a name below a
  // file or link, a file or link where the directory of earlier entries is.
  TarFailure placed(const std::string& name, ArchiveEntry::Kind kind) {
    if (archive_->entries.contains(name)) return ambiguous("a tar with " + name + " twice");
    if (kind != ArchiveEntry::Kind::directory && directories_.contains(name)) {
      return ambiguous("a tar with " + name + " over the directory of earlier entries");
    }
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      const std::string parent = name.substr(0, slash);
      const auto found = archive_->entries.find(parent);
      if (found != archive_->entries.end() && found->second.kind != ArchiveEntry::Kind::directory) {
        const bool link = found->second.kind == ArchiveEntry::Kind::link;
        return ambiguous("a tar with " + name + " below the " + (link ? "link " : "file ") + parent);
      }
      if (!directories_.contains(parent)) {
        if (!kept_->take(kDirectoryBytes + parent.size())) return {Failure::beyondBound, ""};
        directories_.insert(parent);
      }
    }
    return {};
  }

  // Keeps manifest.json, index.json and every other file that may be JSON
  // the check reads, when it is not larger than the bound of one.
  TarFailure keepJson(std::uint64_t size) {
    keep_ = Keep::nothing;
    if (name_ == "manifest.json" || name_ == "index.json") {
      const bool manifest = name_ == "manifest.json";
      (manifest ? archive_->manifest.present : archive_->index.present) = true;
      if (size > kMaxArchiveJsonBytes) {
        (manifest ? archive_->manifest.problem : archive_->index.problem) =
            "larger than the " + archiveSizeText(kMaxArchiveJsonBytes) + " read of it (" + archiveSizeText(size) + ")";
        return {};
      }
      keep_ = manifest ? Keep::manifest : Keep::index;
    } else if ((name_.ends_with(".json") || name_.starts_with(kOciBlobDirectory)) && size <= kMaxArchiveJsonBytes) {
      keep_ = Keep::factsIfJson;
    }
    if (keep_ == Keep::nothing) return {};
    if (!kept_->take(size)) return {Failure::beyondBound, ""};
    keptSize_ = size;
    text_.reserve(static_cast<std::size_t>(size));
    return {};
  }

  void drop() {
    kept_->give(keptSize_);
    keptSize_ = 0;
    std::string().swap(text_);
    keep_ = Keep::nothing;
  }

  ImageArchive* archive_;
  KeptBytes* kept_;
  std::set<std::string> directories_;  // every directory above an entry
  ArchiveEntry* file_ = nullptr;       // the file whose body comes
  std::string name_;
  std::optional<LayerStartReader> start_;
  Keep keep_ = Keep::nothing;
  std::string text_;  // the JSON file being read
  std::uint64_t keptSize_ = 0;
};

ImageArchive::Reading readingOfFailure(Failure failure) {
  switch (failure) {
    case Failure::none: return ImageArchive::Reading::whole;
    case Failure::notTar: return ImageArchive::Reading::notTar;
    case Failure::broken: return ImageArchive::Reading::brokenTar;
    case Failure::ambiguous: return ImageArchive::Reading::ambiguousTar;
    case Failure::beyondBound: return ImageArchive::Reading::beyondBound;
  }
  return ImageArchive::Reading::brokenTar;
}

}  // namespace

std::string ImageArchive::resolved(std::string_view path) const {
  std::string name = cleanName(path);
  // A chain of links is followed a few steps, never round in a circle.
  for (int step = 0; step < 8; ++step) {
    const auto found = entries.find(name);
    if (found == entries.end() || found->second.kind == ArchiveEntry::Kind::directory) return "";
    if (found->second.kind == ArchiveEntry::Kind::file) return name;
    name = found->second.target;
  }
  return "";
}

const ArchiveEntry* ImageArchive::file(std::string_view path) const {
  const std::string name = resolved(path);
  return name.empty() ? nullptr : &entries.at(name);
}

const JsonFacts* ImageArchive::jsonOf(std::string_view path) const {
  const auto found = json.find(resolved(path));
  return found == json.end() ? nullptr : &found->second;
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
    return fail(ImageArchive::Reading::notGzip, tar ? "an uncompressed tar" : "a file of " + archiveSizeText(size));
  }
  GzipInflater inflater;
  if (!inflater.ready()) return fail(ImageArchive::Reading::unreadable, "zlib could not start");
  z_stream& z = inflater.stream();
  KeptBytes kept(kMaxArchiveKeptBytes);
  ArchiveEntries entries(&archive, &kept);
  TarReader tar(&entries, &kept);
  const auto tarFailed = [&] {
    archive.tarBytes = tar.bytes();
    return fail(readingOfFailure(tar.failure().kind), tar.failure().problem);
  };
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
                      archiveSizeText(size - offset + z.avail_in) + " after the end of the gzip stream");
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
        return tarFailed();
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
  archive.tarBytes = tar.bytes();
  if (!streamEnded) return fail(ImageArchive::Reading::truncatedGzip, "");
  if (archive.tarBytes == 0) return fail(ImageArchive::Reading::nothing, "");
  tar.finish();
  if (tar.failure().failed()) return tarFailed();
  return archive;
}

}  // namespace tarvane
