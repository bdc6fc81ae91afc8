#pragma once

// A tar stream read as Go's archive/tar reads it, the reader of every
// engine's load: ustar headers and their checksum, numeric fields in octal
// or base-256, GNU long names and PAX records (at most 1 MiB each, as Go
// allows). What Go would read otherwise than this reader, or an engine
// otherwise than Go, is refused: a sparse file (type 'S', or PAX
// GNU.sparse.* records, from which Go assembles another name and other
// bytes), a global PAX header, and any byte but zeros after the first zero
// block (Go ends at two zero blocks, and takes one followed by anything
// else for an invalid header).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/generator/formats/kept_bytes.h"

namespace tarvane {

// One entry of a tar, with the name and link target that its extra records
// give it.
struct TarHeader {
  std::string name;  // as written: not cleaned
  std::string link;
  char type = '0';
  std::uint64_t size = 0;  // of its body; none for links, directories and devices
};

// Why a reading ended before the end of its tar.
struct TarFailure {
  enum class Kind {
    none,
    notTar,       // the first header is no tar header
    broken,       // a header that is not one, a record Go refuses, a tar cut short
    ambiguous,    // what an engine would read otherwise
    beyondBound,  // more to keep than KeptBytes allows
  };
  Kind kind = Kind::none;
  std::string problem;  // "a tar that ends inside NAME", ...

  bool failed() const { return kind != Kind::none; }
};

// Takes what a tar holds, entry by entry: each header, then its body in
// pieces and its end. A failure returned ends the reading.
class TarEntries {
 public:
  virtual ~TarEntries() = default;
  virtual TarFailure header(const TarHeader& header) = 0;
  virtual TarFailure body(std::string_view bytes) = 0;
  virtual TarFailure end() = 0;
};

// Whether `block`, 512 bytes, is a tar header that Go reads: its checksum
// matches and every numeric field can be read.
bool isTarHeader(std::string_view block);

// Takes the bytes of a tar as they come and hands its entries on.
class TarReader {
 public:
  TarReader(TarEntries* entries, KeptBytes* kept) : entries_(entries), kept_(kept) {}

  // False once the reading has failed.
  bool take(std::string_view bytes);
  // At the end of the bytes: a tar must have ended by then.
  void finish();

  const TarFailure& failure() const { return failure_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  enum class State { header, body, padding, end };
  enum class Record { none, pax, longName, longLink };

  void fail(TarFailure::Kind kind, std::string problem);
  void onHeader();
  void onEntry(const char* header, char type, std::uint64_t size);
  void startBody(std::uint64_t size);
  void endOfBody();
  void readPax();
  void forget();
  // The entry before a failure, for its message: "after NAME".
  std::string after() const { return last_.empty() ? "" : " after " + last_; }

  TarEntries* entries_;
  KeptBytes* kept_;
  TarFailure failure_;
  State state_ = State::header;
  std::uint64_t bytes_ = 0;
  std::uint64_t headersRead_ = 0;
  std::string header_;
  std::uint64_t left_ = 0;
  std::uint64_t padding_ = 0;
  Record record_ = Record::none;
  std::string recordBytes_;
  bool passing_ = false;  // the body goes to `entries_`
  std::string last_;      // the name of the last entry
  // What the records before an entry say of it, counted while kept.
  std::string longName_, longLink_, paxPath_, paxLinkPath_;
  std::optional<std::uint64_t> paxSize_;
  std::uint64_t pending_ = 0;
};

}  // namespace tarvane
