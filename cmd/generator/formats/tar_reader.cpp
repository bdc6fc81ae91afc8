// The tar reader: headers, numeric fields, GNU long names and PAX records as
// Go's archive/tar parses them (reader.go, strconv.go of Go's source).

#include "cmd/generator/formats/tar_reader.h"

#include <algorithm>
#include <utility>

namespace tarvane {

namespace {

// Bytes come in pieces of any size, and take() drives them through a cycle of header block, body
// and padding until a zero block ends the archive. onHeader() sorts each full block: the bodies of
// PAX and GNU name records are gathered in memory, charged to the shared KeptBytes, while an
// ordinary entry is handed on through entries_ as its bytes arrive. What the records say waits in
// members until onEntry() merges it into the next entry and forget() drops it. A failure stops the
// loop for good, and finish() must follow the last take() so that a tar cut short is noticed.
constexpr std::size_t kTarBlock = 512;
// Go's archive/tar reads PAX records and GNU long names of at most 1 MiB.
constexpr std::uint64_t kMaxTarRecordBytes = 1 << 20;

std::string tarSizeText(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// A NUL-terminated field of a header.
std::string_view tarField(const char* header, std::size_t offset, std::size_t length) {
  std::string_view text(header + offset, length);
  return text.substr(0, text.find('\0'));
}

// A numeric field as Go's parseNumeric reads it: base-256 when the first
// byte's high bit is set, else octal digits between blanks and NULs (none
// is 0). Nothing for what Go refuses, or for a negative value.
std::optional<std::uint64_t> tarNumber(const char* header, std::size_t offset, std::size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(header + offset);
  std::uint64_t value = 0;
  if ((bytes[0] & 0x80) != 0) {
    // In base-256 this bit is the sign of a two's complement number, so a set bit means a negative
    // value.
    if ((bytes[0] & 0x40) != 0) return std::nullopt;
    for (std::size_t i = 0; i < length; ++i) {
      // Below 2^55 before the shift, the value stays below 2^63 after it, so callers can cast it
      // to a signed 64-bit integer.
      if (value >> 55 != 0) return std::nullopt;
      value = value << 8 | (i == 0 ? bytes[0] & 0x7f : bytes[i]);
    }
    return value;
  }
  std::size_t begin = 0, end = length;
  while (begin < end && (bytes[begin] == ' ' || bytes[begin] == '\0')) ++begin;
  while (end > begin && (bytes[end - 1] == ' ' || bytes[end - 1] == '\0')) --end;
  for (std::size_t i = begin; i < end; ++i) {
    // The same limit for octal: under 2^60 before three more bits come in, under 2^63 after. A
    // field "0000644" followed by a NUL gives 420; a blank or NUL between digits is refused, since
    // only the ends were trimmed.
    if (bytes[i] < '0' || bytes[i] > '7' || value >> 60 != 0) return std::nullopt;
    value = value << 3 | static_cast<std::uint64_t>(bytes[i] - '0');
  }
  return value;
}

// The header's checksum field matches its bytes, summed as unsigned or (as
// some old tars did) as signed bytes, with the field itself as blanks.
bool tarChecksumMatches(const char* header) {
  const std::optional<std::uint64_t> stored = tarNumber(header, 148, 8);
  if (!stored) return false;
  std::int64_t unsignedSum = 0;
  std::int64_t signedSum = 0;
  for (std::size_t i = 0; i < kTarBlock; ++i) {
    // The eight bytes of the field count as blanks, 256 in total, because the sum cannot include
    // itself. A block of zeros thus sums to 256 against a stored 0 and never passes as a header.
    const bool inField = i >= 148 && i < 156;
    unsignedSum += inField ? ' ' : static_cast<unsigned char>(header[i]);
    signedSum += inField ? ' ' : static_cast<signed char>(header[i]);
  }
  return static_cast<std::int64_t>(*stored) == unsignedSum || static_cast<std::int64_t>(*stored) == signedSum;
}

// Every numeric field Go parses can be read: mode, uid, gid, size, mtime,
// and for ustar and GNU headers the device numbers.
bool tarNumbersRead(const char* header) {
  const std::size_t fields[][2] = {{100, 8}, {108, 8}, {116, 8}, {124, 12}, {136, 12}};
  for (const auto& [offset, length] : fields) {
    if (!tarNumber(header, offset, length)) return false;
  }
  // Five bytes are compared so that both the ustar and the GNU magic match. Without the magic, the
  // bytes at 329 and 337 need not be numbers and are left unread.
  if (std::string_view(header + 257, 5) != "ustar") return true;
  return tarNumber(header, 329, 8) && tarNumber(header, 337, 8);
}

// Decimal digits as strconv.ParseInt reads them, a sign allowed; nothing
// beyond 18 digits.
std::optional<std::int64_t> paxDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Eighteen digits stay below 10^18, which fits a signed 64-bit integer, so the loop needs no
  // overflow check. Leading zeros count towards the eighteen.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// A PAX time, "[-]SECONDS[.DIGITS]", as Go's parsePAXTime reads it.
bool paxTimeRead(std::string_view text) {
  const std::size_t dot = text.find('.');
  // Without a dot, the whole text is taken as seconds. "12.50" and "12." pass, while ".5" fails
  // because its seconds are empty.
  if (!paxDecimal(text.substr(0, dot))) return false;
  return dot == std::string_view::npos ||
         text.substr(dot + 1).find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

bool isTarHeader(std::string_view block) {
  // The size must be tested first: the other two checks read at fixed offsets across all 512
  // bytes.
  return block.size() == kTarBlock && tarChecksumMatches(block.data()) && tarNumbersRead(block.data());
}

bool TarReader::take(std::string_view bytes) {
  bytes_ += bytes.size();
  while (!bytes.empty() && !failure_.failed()) {
    // A step never crosses the end of the current header, body or padding, so one call can pass
    // through many entries. Body and padding are only waited in with left_ above zero, so each
    // step moves forward.
    const std::size_t n = state_ == State::header
                              ? std::min(kTarBlock - header_.size(), bytes.size())
                              : static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
    switch (state_) {
      case State::header:
        header_.append(bytes.substr(0, n));
        if (header_.size() == kTarBlock) {
          onHeader();
          // Cleared only after onHeader(), which works on a pointer into this buffer.
          header_.clear();
        }
        break;
      case State::body:
        if (record_ != Record::none) recordBytes_.append(bytes.substr(0, n));
        if (passing_) {
          if (TarFailure failure = entries_->body(bytes.substr(0, n)); failure.failed()) failure_ = std::move(failure);
        }
        left_ -= n;
        if (left_ == 0) endOfBody();
        break;
      case State::padding:
        left_ -= n;
        if (left_ == 0) state_ = State::header;
        break;
      case State::end:
        if (bytes.find_first_not_of('\0') != std::string_view::npos) {
          fail(TarFailure::Kind::ambiguous, "a tar with data after its end-of-archive block");
        }
        // Nothing after the end is consumed piece by piece: the whole rest was checked at once,
        // and later calls check theirs here too.
        return !failure_.failed();
    }
    bytes.remove_prefix(n);
  }
  return !failure_.failed();
}

void TarReader::finish() {
  if (failure_.failed() || state_ == State::end) return;
  // This covers an empty input as well as one shorter than a single block.
  if (headersRead_ == 0 && state_ == State::header) {
    fail(TarFailure::Kind::notTar, "");
  } else if (state_ == State::header && header_.empty()) {
    fail(TarFailure::Kind::broken, "a tar without its end-of-archive blocks");
  } else if (state_ == State::header) {
    fail(TarFailure::Kind::broken, "a tar that ends inside the header" + after());
  } else {
    fail(TarFailure::Kind::broken, "a tar that ends inside " + (last_.empty() ? std::string("a header") : last_));
  }
}

void TarReader::fail(TarFailure::Kind kind, std::string problem) {
  failure_.kind = kind;
  failure_.problem = std::move(problem);
}

void TarReader::onHeader() {
  const char* header = header_.data();
  // Zeros have to be recognised before the header check, which would refuse them for their
  // checksum. One zero block is enough to end the tar here.
  if (std::all_of(header_.begin(), header_.end(), [](char c) { return c == '\0'; })) {
    state_ = State::end;
    return;
  }
  // It is dereferenced only past the isTarHeader() check, which fails when this same field cannot
  // be read.
  const std::optional<std::uint64_t> size = tarNumber(header, 124, 12);
  if (!isTarHeader(header_)) {
    if (headersRead_ == 0) {
      fail(TarFailure::Kind::notTar, "");
    } else {
      fail(TarFailure::Kind::broken, "a tar whose header" + after() + " is not a tar header");
    }
    return;
  }
  ++headersRead_;
  const char type = header[156];
  if (type == 'x' || type == 'L' || type == 'K') {
    if (*size > kMaxTarRecordBytes) {
      fail(TarFailure::Kind::broken,
           "a tar with a header record of " + tarSizeText(*size) + ", more than " + tarSizeText(kMaxTarRecordBytes));
      return;
    }
    // The declared size is charged before the buffer is reserved, so a header cannot cause an
    // allocation beyond the bound. endOfBody() gives the charge back.
    if (!kept_->take(*size)) {
      fail(TarFailure::Kind::beyondBound, "");
      return;
    }
    record_ = type == 'x' ? Record::pax : type == 'L' ? Record::longName : Record::longLink;
    recordBytes_.reserve(static_cast<std::size_t>(*size));
    startBody(*size);
    return;
  }
  if (type == 'g') {
    fail(TarFailure::Kind::ambiguous, "a tar with a global PAX header" + after());
    return;
  }
  if (type == 'S') {
    fail(TarFailure::Kind::ambiguous, "a tar with a sparse file (" + std::string(tarField(header, 0, 100)) + ")");
    return;
  }
  // A PAX size replaces the header's for the entry's body. It is passed by value because onEntry()
  // calls forget(), which resets it.
  onEntry(header, type, paxSize_.value_or(*size));
}

void TarReader::onEntry(const char* header, char type, std::uint64_t size) {
  TarHeader entry;
  entry.type = type;
  // A GNU long name wins over a PAX path, and either wins over the header's own fields.
  entry.name = !longName_.empty() ? longName_ : paxPath_;
  if (entry.name.empty()) {
    const bool ustar = std::string_view(header + 257, 6) == std::string_view("ustar\0", 6);
    const bool star = ustar && std::string_view(header + 508, 4) == std::string_view("tar\0", 4);
    // The prefix is only read with the NUL-terminated ustar magic, which GNU headers lack; the
    // star variant has a shorter prefix. A prefix "usr/share" and a name "doc" give
    // "usr/share/doc".
    const std::string_view prefix = ustar ? tarField(header, 345, star ? 131 : 155) : std::string_view();
    entry.name = std::string(prefix) + (prefix.empty() ? "" : "/") + std::string(tarField(header, 0, 100));
  }
  entry.link = !longLink_.empty() ? longLink_ : paxLinkPath_;
  if (entry.link.empty()) entry.link = tarField(header, 157, 100);
  // By now the name and link are copied, and the records must not reach a second entry.
  forget();
  // Go's TypeRegA: a directory when its name ends in "/".
  if (entry.type == '\0') entry.type = entry.name.ends_with('/') ? '5' : '0';
  // Links, directories and devices have no body, whatever their size says.
  const bool headerOnly = entry.type >= '1' && entry.type <= '6';
  entry.size = headerOnly ? 0 : size;
  last_ = entry.name;
  failure_ = entries_->header(entry);
  if (failure_.failed()) return;
  passing_ = true;
  startBody(entry.size);
}

void TarReader::startBody(std::uint64_t size) {
  left_ = size;
  // Bodies are filled up to whole blocks: 700 bytes leave 188 in the last block, so 324 follow.
  // The outer remainder turns 512 into 0 for a size such as 1024.
  padding_ = (kTarBlock - size % kTarBlock) % kTarBlock;
  state_ = State::body;
  // take() only ends a body after consuming bytes of it, so an empty one has to be ended here.
  if (size == 0) endOfBody();
}

void TarReader::endOfBody() {
  switch (record_) {
    case Record::none: break;
    case Record::pax: readPax(); break;
    case Record::longName: longName_ = recordBytes_.substr(0, recordBytes_.find('\0')); break;
    case Record::longLink: longLink_ = recordBytes_.substr(0, recordBytes_.find('\0')); break;
  }
  if (record_ != Record::none) {
    kept_->give(recordBytes_.size());
    // The swap frees the buffer itself, where clear() could keep its capacity after the charge was
    // given back.
    std::string().swap(recordBytes_);
    record_ = Record::none;
    // The pending strings are counted afresh after each record and the old count is returned
    // first, so a record that replaces an earlier one is not charged twice.
    const std::uint64_t pending = longName_.size() + longLink_.size() + paxPath_.size() + paxLinkPath_.size();
    kept_->give(pending_);
    pending_ = 0;
    if (!kept_->take(pending)) fail(TarFailure::Kind::beyondBound, "");
    pending_ = pending;
  }
  if (passing_) {
    passing_ = false;
    // Also reached when the last piece of the body failed; that earlier failure is then kept.
    if (TarFailure failure = entries_->end(); failure.failed() && !failure_.failed()) failure_ = std::move(failure);
  }
  left_ = padding_;
  state_ = left_ == 0 ? State::header : State::padding;
}

// PAX records, "LENGTH KEY=VALUE\n" each, as Go's parsePAXRecord reads
// them, and the values Go merges into the entry that follows.
void TarReader::readPax() {
  paxPath_.clear();
  paxLinkPath_.clear();
  paxSize_.reset();
  std::string_view records = recordBytes_;
  while (!records.empty() && !failure_.failed()) {
    const std::size_t blank = records.find(' ');
    const std::optional<std::int64_t> declared =
        blank == std::string_view::npos ? std::nullopt : paxDecimal(records.substr(0, blank));
    // The shortest record is five bytes, such as "5 a=" with its newline. Zero stands for a length
    // that is missing, unreadable or too small.
    const std::size_t length = declared && *declared >= 5 ? static_cast<std::size_t>(*declared) : 0;
    const std::size_t equals = records.find('=', blank);
    // The length counts the whole record, its own digits and newline included. In "17
    // path=dir/file" plus newline, the blank is at 2 and the equals sign at 7, giving a key of 4
    // bytes and a value of 17 - 7 - 2 = 8. The zero test comes first so that length - 1 cannot
    // wrap.
    if (length == 0 || length > records.size() || length <= blank + 1 || records[length - 1] != '\n' ||
        equals >= length - 1 || equals == blank + 1) {
      fail(TarFailure::Kind::broken, "a tar with PAX records that cannot be read" + after());
      return;
    }
    const std::string_view key = records.substr(blank + 1, equals - blank - 1);
    const std::string_view value = records.substr(equals + 1, length - equals - 2);
    records.remove_prefix(length);
    const bool named = key == "path" || key == "linkpath" || key == "uname" || key == "gname";
    if ((named ? value : key).find('\0') != std::string_view::npos) {
      fail(TarFailure::Kind::broken, "a tar with PAX records that cannot be read" + after());
      return;
    }
    if (key.starts_with("GNU.sparse.")) {
      fail(TarFailure::Kind::ambiguous, "a tar with the PAX records of a sparse file" + after());
      return;
    }
    if (value.empty()) continue;  // Go keeps the header's own value
    bool read = true;
    if (key == "path") paxPath_ = value;
    if (key == "linkpath") paxLinkPath_ = value;
    if (key == "size") {
      const std::optional<std::int64_t> size = paxDecimal(value);
      read = size && *size >= 0;
      if (read) paxSize_ = static_cast<std::uint64_t>(*size);
    }
    // These values are only checked, not kept: a bad one still fails the reading.
    if (key == "uid" || key == "gid") read = paxDecimal(value).has_value();
    if (key == "mtime" || key == "atime" || key == "ctime") read = paxTimeRead(value);
    if (!read) fail(TarFailure::Kind::broken, "a tar with a PAX " + std::string(key) + " that Go refuses" + after());
  }
}

void TarReader::forget() {
  longName_.clear();
  longLink_.clear();
  paxPath_.clear();
  paxLinkPath_.clear();
  paxSize_.reset();
  kept_->give(pending_);
  pending_ = 0;
}

}  // namespace tarvane
