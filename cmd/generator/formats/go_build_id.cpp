// The build ID where Go's reader finds it, and the content hash streamed
// through the file: each piece read into the same memory, its left-out
// ranges zeroed, every occurrence of the ID zeroed, the rest hashed; the
// last bytes of a piece (its carry) wait for the next, where an occurrence
// may end.

#include "cmd/generator/formats/go_build_id.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <vector>

#include "platform/text/go_quote.h"

namespace tarvane {

namespace {

constexpr std::uint64_t kRawSearchBytes = 32 * 1024;  // what Go's reader reads of a file's start
constexpr std::size_t kPieceBytes = 1 << 20;
constexpr std::size_t kLongestBuildId = 1024;
constexpr std::string_view kRawStart{"\xff Go build ID: \"", 16};
constexpr std::string_view kRawEnd{"\"\n \xff", 4};

// The marker "\xff Go build ID: \"ID\"\n \xff" in `bytes`, its ID read as
// Go reads it (a Go string literal between the quotes).
GoBuildId rawBuildId(std::string_view bytes) {
  GoBuildId found;
  const std::size_t start = bytes.find(kRawStart);
  if (start == std::string_view::npos) return found;
  const std::size_t quote = start + kRawStart.size() - 1;
  const std::size_t end = bytes.find(kRawEnd, quote + 1);
  if (end == std::string_view::npos) {
    found.problem = "a build ID marker without its end";
  } else if (!text::unquote(bytes.substr(quote, end + 1 - quote), &found.id)) {
    found.id.clear();
    found.problem = "a build ID that is not a Go string";
  }
  return found;
}

// Go 1.24 and later derive the host's build ID from the Go build ID (the
// linker's -B gobuildid) and leave it out of the content hash; earlier ones
// write one only when asked (-B 0x...) and hash it. A version this cannot
// read ("devel ...") is taken as a later one.
bool leavesOutHostBuildId(const Executable& executable) {
  if (!executable.go) return true;
  const std::string_view version = executable.go->goVersion;
  const std::size_t at = version.find("go1.");
  if (at == std::string_view::npos) return true;
  unsigned minor = 0;
  const char* first = version.data() + at + 4;
  const auto [end, error] = std::from_chars(first, version.data() + version.size(), minor);
  return error != std::errc() || end == first || minor >= 24;
}

// Zeros the bytes of `piece`, which starts at file offset `at`, that lie in
// one of `ranges`.
void zeroRanges(std::string& piece, std::uint64_t at, const std::vector<FileRange>& ranges) {
  for (const FileRange& range : ranges) {
    const std::uint64_t first = std::max(range.offset, at);
    const std::uint64_t last = std::min(range.offset + range.size, at + piece.size());
    if (first < last) std::fill_n(piece.begin() + static_cast<std::ptrdiff_t>(first - at), last - first, '\0');
  }
}

}  // namespace

GoBuildId readGoBuildId(const ByteSource& file, const Executable& executable) {
  if (executable.format == Executable::Format::elf) {
    GoBuildId found;
    if (!executable.goNote) return found;
    if (executable.goNote->size > kLongestBuildId) {
      found.problem = "a Go note of " + std::to_string(executable.goNote->size) + " bytes";
      return found;
    }
    found.id = file.read(executable.goNote->offset, static_cast<std::size_t>(executable.goNote->size));
    if (found.id.size() != executable.goNote->size) {
      found.id.clear();
      found.problem = "a Go note past the end of the file";
    }
    return found;
  }
  GoBuildId found = rawBuildId(file.read(0, kRawSearchBytes));
  // Go's linker writes it at the start of a Mach-O's text, which need not
  // lie in the first 32 KiB.
  if (found.id.empty() && executable.format == Executable::Format::macho && executable.textSection) {
    const FileRange& text = *executable.textSection;
    found = rawBuildId(file.read(text.offset, static_cast<std::size_t>(std::min(text.size, kRawSearchBytes))));
  }
  return found;
}

std::string_view contentIdOf(std::string_view buildId) { return buildId.substr(buildId.rfind('/') + 1); }

ContentHash hashGoContent(const ByteSource& file, const Executable& executable, std::string_view buildId,
                          const std::function<bool()>& stop) {
  ContentHash result;
  digest::Sha256 hasher;
  const auto failed = [&](ContentHash::Outcome outcome, std::string problem) {
    result.outcome = outcome;
    result.problem = std::move(problem);
    return result;
  };
  const auto noSha256 = [&] { return failed(ContentHash::Outcome::noSha256, hasher.problem()); };
  if (buildId.empty()) return failed(ContentHash::Outcome::unreadable, "no build ID to hash for");
  if (!hasher.begin()) return noSha256();
  std::vector<FileRange> zeroed;
  if (executable.codeSignature) zeroed.push_back(*executable.codeSignature);
  if (executable.hostBuildId && leavesOutHostBuildId(executable)) zeroed.push_back(*executable.hostBuildId);

  // Each occurrence of the ID, leftmost first as go build finds them, read
  // as zeros; a search that skips ahead by the ID's length.
  const std::string zeros(buildId.size(), '\0');
  const std::boyer_moore_horspool_searcher searcher(buildId.begin(), buildId.end());
  const auto find = [&](std::string_view bytes, std::size_t from) {
    const auto found = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), searcher);
    return found == bytes.end() ? std::string_view::npos : static_cast<std::size_t>(found - bytes.begin());
  };
  // Hashes `bytes` from `from` up to where an occurrence may still begin
  // (all of it when `last`); what it leaves is the next piece's carry.
  const auto hashUpTo = [&](std::string_view bytes, std::size_t from, bool last, std::string& carry) {
    for (std::size_t found; (found = find(bytes, from)) != std::string_view::npos; from = found + buildId.size()) {
      if (!hasher.update(bytes.substr(from, found - from)) || !hasher.update(zeros)) return false;
    }
    const std::size_t held = last ? 0 : std::min(bytes.size() - from, buildId.size() - 1);
    carry.assign(bytes.substr(bytes.size() - held));
    return hasher.update(bytes.substr(from, bytes.size() - held - from));
  };

  const std::uint64_t size = file.size();
  std::string piece, carry, joint;
  for (std::uint64_t at = 0; at < size || at == 0;) {
    if (stop && stop()) return failed(ContentHash::Outcome::stopped, "stopped");
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, size - at));
    file.readInto(at, wanted, piece);
    if (piece.size() != wanted) {
      return failed(ContentHash::Outcome::unreadable, "the file could not be read at byte " + std::to_string(at));
    }
    zeroRanges(piece, at, zeroed);
    at += wanted;
    const bool last = at >= size;
    // An occurrence that begins in the last piece's carry ends in this one.
    std::size_t from = 0;
    if (!carry.empty()) {
      joint.assign(carry).append(std::string_view(piece).substr(0, buildId.size() - 1));
      const std::size_t found = find(joint, 0);
      const std::size_t before = found < carry.size() ? found : carry.size();
      if (!hasher.update(std::string_view(joint).substr(0, before))) return noSha256();
      if (found < carry.size()) {
        if (!hasher.update(zeros)) return noSha256();
        from = found + buildId.size() - carry.size();
      }
    }
    if (!hashUpTo(piece, from, last, carry)) return noSha256();
    if (last) break;
  }
  digest::Sha256Digest hash{};
  if (!hasher.finish(hash)) return noSha256();
  result.contentId = contentIdText(hash);
  return result;
}

}  // namespace tarvane
