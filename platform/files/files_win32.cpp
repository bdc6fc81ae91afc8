/*
 * Does the Windows side of file work through the wide-character Win32 calls: making and removing
 * directories, stamping files, and writing and reading them. Paths arrive as narrow strings and
 * are widened just before the system call, while an Error carries the operation, the path and the
 * system's message. makeDirectories and removeTree recurse, one up to the parents and the other
 * down to the entries. OutputFile and InputFile each own one handle, null when nothing is open,
 * which close() or the destructor gives back. An InputFile must be opened before reads yield
 * bytes, because they are bounded by the size taken at opening.
 */
#include <windows.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/base/win32.h"
#include "platform/files/files.h"
#include "platform/files/name_pattern.h"

namespace tarvane::files {

namespace {

// The error code is passed in rather than fetched here, so a caller can save it before another
// system call overwrites it.
Error pathError(const char* operation, const std::string& path, DWORD error) {
  return Error::failure(std::string(operation) + " " + path + ": " + win32::systemMessage(error));
}

bool isSlash(char c) { return c == '\\' || c == '/'; }

DWORD attributesOf(const std::string& path) { return ::GetFileAttributesW(win32::widen(path).c_str()); }

bool isDirectory(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::uint32_t randomNumber() {
  static std::random_device source;
  return static_cast<std::uint32_t>(source());
}

// Where the directory part of `path` ends, past a drive or UNC volume:
// everything before it is the parent. 0 when there is no parent to make.
std::size_t parentEnd(const std::string& path) {
  // For "C:\a\b\" the closing separator is dropped (end 6), the last name starts at 5, and 4 is
  // returned, which leaves "C:\a".
  std::size_t end = path.size();
  while (end > 0 && isSlash(path[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !isSlash(path[start - 1])) --start;
  // A start of 0 is a lone relative name, and 1 is a name right under the root, as in "\a".
  if (start <= 1) return 0;
  std::string parent = path.substr(0, start - 1);
  // "C:" alone, or a bare volume, is not made.
  if (parent.size() == 2 && parent[1] == ':') return 0;
  return start - 1;
}

// Gives the cause of the first entry it could not remove (0 when none),
// going on past it: the rest still goes.
DWORD removeTree(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  // An entry whose attributes can't be read counts as gone; removeAll looks at the top path once
  // more afterwards.
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  // DeleteFileW refuses a read-only file, so the attribute has to go first.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  // A link or junction is removed itself; what it points at is left alone.
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return ::DeleteFileW(path.c_str()) ? 0 : ::GetLastError();
  }
  DWORD failure = 0;
  if (!link) {
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring_view name(entry.cFileName);
        // Without this skip the recursion would enter the same directory again or climb to its
        // parent. In a do-while, continue still runs the condition, so the search moves on to the
        // next entry.
        if (name == L"." || name == L"..") continue;
        const DWORD failed = removeTree(path + L"\\" + entry.cFileName);
        if (failure == 0) failure = failed;
      } while (::FindNextFileW(search, &entry));
      ::FindClose(search);
    }
  }
  // An entry left behind makes this call fail too; the entry's own cause is kept, as it says more
  // than "not empty". For a directory link this removes the link.
  if (!::RemoveDirectoryW(path.c_str()) && failure == 0) failure = ::GetLastError();
  return failure;
}

}  // namespace

// GetTempPath, less its closing separator unless that belongs to a root
// such as "C:\".
std::string temporaryDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  // When the buffer is too small, GetTempPathW returns the size it needs, terminator included; on
  // success it returns the length without the terminator. A result above the buffer size therefore
  // means a second call.
  if (length > buffer.size()) {
    buffer.resize(length);
    length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  if (length == 0 || length > buffer.size()) return "C:\\Windows\\Temp";
  // "C:\Temp\" (8 characters) is cut to 7, while "C:\" keeps its separator, since "C:" would mean
  // the drive's current directory.
  if (length > 3 && (buffer[length - 1] == L'\\' || buffer[length - 1] == L'/') && buffer[length - 2] != L':') {
    --length;
  }
  return win32::narrow(std::wstring_view(buffer.data(), length));
}

// The mode has no meaning on Windows; new directories inherit their access.
Error makeDirectories(const std::string& path, unsigned /*mode*/) {
  DWORD attributes = attributesOf(path);
  // An existing directory is a success and also ends the recursion; anything else of that name
  // blocks the path and is reported.
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (isDirectory(attributes)) return {};
    return pathError("mkdir", path, ERROR_DIRECTORY);
  }
  // CreateDirectoryW makes only the last name of a path, so the parents come first. A failure
  // there is returned as it is and names the parent that failed, not the path first asked for.
  if (std::size_t end = parentEnd(path); end > 0) {
    if (Error error = makeDirectories(path.substr(0, end), 0); error.failed()) return error;
  }
  if (!::CreateDirectoryW(win32::widen(path).c_str(), nullptr)) {
    // Saved at once, because the attribute query below may replace the thread's last error.
    DWORD error = ::GetLastError();
    // Someone else may have made it in the meantime.
    if (isDirectory(attributesOf(path))) return {};
    return pathError("mkdir", path, error);
  }
  return {};
}

Error makeTemporaryDirectory(const std::string& pattern, std::string* path) {
  NamePattern name;
  if (Error error = splitNamePattern(pattern, "/\\", &name); error.failed()) return error;
  const std::string& prefix = name.prefix;
  const std::string& suffix = name.suffix;
  std::string directory = temporaryDirectory();
  // A root such as "C:\" still ends in its separator and needs no second one.
  if (!isSlash(directory.back())) directory += '\\';
  // CreateDirectoryW fails on a name that exists, so success means that this call made the
  // directory. Only a taken name is worth another number; other errors end the loop, and *path is
  // written on success alone.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string candidate = directory + prefix + std::to_string(randomNumber()) + suffix;
    if (::CreateDirectoryW(win32::widen(candidate).c_str(), nullptr)) {
      *path = candidate;
      return {};
    }
    DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return pathError("mkdir", candidate, error);
  }
  return pathError("mkdirtemp", directory + prefix + "*" + suffix, ERROR_ALREADY_EXISTS);
}

Error removeAll(const std::string& path) {
  if (path.empty()) return {};
  const std::wstring wide = win32::widen(path);
  const DWORD failure = removeTree(wide);
  // The outcome is judged by whether the path is still there, not by the causes met on the way. If
  // it remains without a recorded cause, the error says the directory is not empty.
  if (::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
  return pathError("remove", path, failure != 0 ? failure : ERROR_DIR_NOT_EMPTY);
}

FileStamp stampOf(const std::string& path) {
  FileStamp stamp;
  // Backup semantics are needed to open a directory at all. Links are followed here, unlike in
  // InputFile::open, and sharing everything lets others go on writing, renaming or deleting the
  // file.
  HANDLE file = ::CreateFileW(win32::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return stamp;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(file, &info)) {
    stamp.kind =
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileStamp::Kind::other : FileStamp::Kind::regular;
    stamp.device = info.dwVolumeSerialNumber;
    // The two 32-bit halves make one 64-bit number: high 1 and low 2 give 0x100000002. The cast
    // must come before the shift, as shifting a 32-bit value by 32 is undefined.
    stamp.identity = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.changed = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                              info.ftLastWriteTime.dwLowDateTime);
    stamp.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  }
  ::CloseHandle(file);
  return stamp;
}

std::string otherThanRegularFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "";
  // A junction carries the directory attribute as well, so links must be tested before
  // directories. A missing path gives the same empty answer as a regular file.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "a link or junction";
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a directory";
  return "";
}

OutputFile::~OutputFile() { close(); }

OutputFile::OutputFile(OutputFile&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
  // The source gives up the handle, otherwise both destructors would close it.
  other.handle_ = nullptr;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  // Without this test, assigning an object to itself would close the handle it is meant to keep.
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

Error OutputFile::create(const std::string& path) {
  close();
  HANDLE handle =
      ::CreateFileW(win32::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null. It is turned away here, so
  // that handle_ is either null or an open file.
  if (handle == INVALID_HANDLE_VALUE) return pathError("open", path, ::GetLastError());
  path_ = path;
  handle_ = handle;
  return {};
}

Error OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile counts in 32 bits, so a larger buffer goes out in pieces of at most 1 GiB: 3 GiB
    // takes at least three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(static_cast<HANDLE>(handle_), bytes.data(), chunk, &written, nullptr)) {
      return pathError("write", path_, ::GetLastError());
    }
    // A successful call that wrote nothing would otherwise repeat forever.
    if (written == 0) return Error::failure("write " + path_ + ": short write");
    bytes.remove_prefix(written);
  }
  return {};
}

void OutputFile::close() {
  if (handle_ == nullptr) return;
  ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

InputFile::~InputFile() { close(); }

Error InputFile::open(const std::string& path) {
  close();
  // A link or junction is opened as itself, and refused.
  HANDLE handle =
      ::CreateFileW(win32::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return pathError("open", path, ::GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  // The questions go to the open handle rather than the path, so the answers concern the very file
  // that will be read. Until they pass, the handle belongs to this function, which closes it on
  // refusal.
  if (!::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      ::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return Error::failure("open " + path + ": not a regular file");
  }
  handle_ = handle;
  size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return {};
}

void InputFile::readInto(std::uint64_t offset, std::size_t length, std::string& bytes) const {
  // This test also keeps size_ - offset below from wrapping around. With size 10, offset 7 and
  // length 100, the buffer becomes 3 bytes long.
  if (handle_ == nullptr || offset >= size_) {
    bytes.clear();
    return;
  }
  // Shrunk or grown, never cleared: the bytes already there are read over.
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The position travels with each read, split into two 32-bit halves, so a read doesn't depend
    // on where the previous one ended.
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD got = 0;
    // A failed read and an early end of file both stop the loop without an error; the caller sees
    // only a shorter result.
    if (!::ReadFile(static_cast<HANDLE>(handle_), bytes.data() + done, chunk, &got, &at) || got == 0) break;
    done += got;
  }
  // Cuts off the part that was not filled, which may still hold bytes from an earlier use of the
  // buffer.
  bytes.resize(done);
}

void InputFile::close() {
  if (handle_ == nullptr) return;
  ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  size_ = 0;
}

}  // namespace tarvane::files
