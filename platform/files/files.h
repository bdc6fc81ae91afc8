#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace tarvane::files {

// The host's path separator: '\\' on Windows, '/' elsewhere.
char separator();

// `a` and `b` joined by the host separator, in clean form: no doubled
// separators, no "." elements, ".." resolved lexically (Go's filepath.Join).
std::string joinPath(std::string_view a, std::string_view b);

// Lexical clean form of a path by the host's rules (Go's filepath.Clean).
std::string cleanPath(std::string_view path);

bool isAbsolute(std::string_view path);

// `path` made absolute against the absolute `directory`, in clean form. On
// Windows a path rooted without a drive ("\\out") takes the drive of
// `directory`, and a drive-relative path ("D:out") is taken from that drive's
// root unless it is the drive of `directory`.
std::string absolutePath(std::string_view directory, std::string_view path);

// Every host separator becomes '/', and back.
std::string toSlash(std::string_view path);
std::string fromSlash(std::string_view path);

// The current working directory.
Error currentDirectory(std::string* directory);

// The system's directory for temporary files (TMPDIR, or /tmp; GetTempPath).
std::string temporaryDirectory();

// Creates `path` with its missing parents; an existing directory is accepted.
// Errors read "mkdir PATH: cause".
Error makeDirectories(const std::string& path, unsigned mode);

// Creates a uniquely named directory in the temporary directory with mode
// 0700: `pattern` followed by a random unsigned 32-bit number, or the number
// in place of the last '*'. Up to 10,000 draws. The path is absolute, also
// under a relative TMPDIR. A pattern holding a path
// separator fails with "mkdirtemp PATTERN: pattern contains path separator".
Error makeTemporaryDirectory(const std::string& pattern, std::string* path);

// Removes a directory tree, a file or a link (not what it points at); a
// path where nothing stands is no failure. What cannot be removed is passed
// over and the rest removed; then the error reads "remove PATH: cause", with
// the cause of the first failure. An empty directory needs no descriptor.
Error removeAll(const std::string& path);

// What stands at a path (a link followed) at one moment: two stamps of the
// same path differ when a file was written there in between, whether in
// place or as a new file. No clocks are compared, only the file's identity
// and the time the system gave its last change.
struct FileStamp {
  enum class Kind { none, regular, other };
  Kind kind = Kind::none;
  std::uint64_t device = 0;
  std::uint64_t identity = 0;  // inode, or file index
  std::int64_t changed = 0;    // last change, in the system's own unit
  std::int64_t size = 0;
  std::uint32_t mode = 0;  // the permission bits (POSIX); 0 on Windows, which has none
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
FileStamp stampOf(const std::string& path);

// What stands at `path` itself when it is not a regular file, a link not
// followed: "a directory", "a symbolic link", "a named pipe", "a socket", "a
// device" (on Windows "a directory" or "a link or junction"). Empty when
// nothing or a regular file stands there.
std::string otherThanRegularFile(const std::string& path);

// A file created or truncated for writing with mode 0666 (less the umask),
// closed by its destructor. Errors read "open PATH: cause" and
// "write PATH: cause".
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  Error create(const std::string& path);
  Error write(std::string_view bytes);
  void close();  // a failure to close is ignored

 private:
  std::string path_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int descriptor_ = -1;
#endif
};

// A regular file opened for reading at given offsets, never through a link:
// what is at `path` itself must be a regular file (a symbolic link, a
// directory, a named pipe, a device fails "open PATH: not a regular file").
// Closed by its destructor.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  Error open(const std::string& path);
  std::uint64_t size() const { return size_; }
  // Up to `length` bytes from `offset` (pread; ReadFile at an offset): fewer
  // at the end of the file, none past it or when the read fails. The second
  // form reads into `bytes`, whose memory a reader of a whole file reuses
  // piece after piece.
  std::string read(std::uint64_t offset, std::size_t length) const {
    std::string bytes;
    readInto(offset, length, bytes);
    return bytes;
  }
  void readInto(std::uint64_t offset, std::size_t length, std::string& bytes) const;
  void close();

 private:
  std::uint64_t size_ = 0;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int descriptor_ = -1;
#endif
};

}  // namespace tarvane::files
