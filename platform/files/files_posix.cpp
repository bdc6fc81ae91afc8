/*
 * Does the file operations with plain POSIX system calls and turns a failed call's errno into an
 * Error that names the operation and the path. Calls that a signal interrupts are repeated, apart
 * from close. The two file classes own one descriptor each, with -1 for none, and opening again
 * closes the old one first. Removing a tree walks it with a callback that can hand back no detail,
 * so the first cause passes through a thread-local variable which must be reset before each walk.
 */
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/files/files.h"
#include "platform/files/name_pattern.h"

namespace tarvane::files {

namespace {

// The errno value comes in as an argument, so it is read before the string building here can
// overwrite it.
Error pathError(const char* operation, const std::string& path, int error) {
  return Error::failure(std::string(operation) + " " + path + ": " + systemCause(error));
}

// Without followLinks a symbolic link to a directory counts as no directory. A path that cannot be
// examined gives false too.
bool isDirectory(const std::string& path, bool followLinks) {
  struct stat info;
  int result = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  return result == 0 && S_ISDIR(info.st_mode);
}

std::uint32_t randomNumber() {
  static std::random_device source;
  return static_cast<std::uint32_t>(source());
}

// The cause of the first entry that the walk of removeAll could not remove.
thread_local int firstRemovalFailure = 0;

// The return value steers nftw: anything but 0 would end the walk at this entry and leave the rest
// standing.
int removeEntry(const char* path, const struct stat*, int kind, struct FTW*) {
  // Keep going past what cannot be removed: the rest still goes.
  const bool directory = kind == FTW_DP || kind == FTW_D || kind == FTW_DNR;
  // An entry already gone counts as removed. Only the first cause is kept, because later ones are
  // often its consequence: a file that stays makes rmdir of its parent fail as not empty.
  if ((directory ? ::rmdir(path) : ::unlink(path)) != 0 && errno != ENOENT && firstRemovalFailure == 0) {
    firstRemovalFailure = errno;
  }
  return 0;
}

}  // namespace

std::string temporaryDirectory() {
  const char* directory = std::getenv("TMPDIR");
  if (directory == nullptr || *directory == '\0') return "/tmp";
  return directory;
}

Error makeDirectories(const std::string& path, unsigned mode) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return pathError("mkdir", path, ENOTDIR);
  }
  // Make the parent first, then this one.
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  // For "/tmp/a/" end becomes 6 and start 5, so the parent is "/tmp". A start of 0 (a bare
  // relative name) or 1 (a name right under the root) has no parent to make, which ends the
  // recursion.
  std::size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  if (start > 1) {
    if (Error error = makeDirectories(path.substr(0, start - 1), mode); error.failed()) return error;
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    // Saved at once, since the lstat in isDirectory may overwrite errno.
    int error = errno;
    // Someone else may have made it in the meantime.
    if (isDirectory(path, false)) return {};
    return pathError("mkdir", path, error);
  }
  return {};
}

// The output path is written only on success. The pattern is checked before the file system is
// touched.
Error makeTemporaryDirectory(const std::string& pattern, std::string* path) {
  NamePattern name;
  if (Error error = splitNamePattern(pattern, "/", &name); error.failed()) return error;
  const std::string& prefix = name.prefix;
  const std::string& suffix = name.suffix;
  std::string directory = temporaryDirectory();
  // A relative TMPDIR is taken from here, and the path given back holds
  // everywhere: the build runs inside the directory and hands it on.
  if (!isAbsolute(directory)) {
    std::string here;
    if (Error error = currentDirectory(&here); error.failed()) return error;
    directory = absolutePath(here, directory);
  }
  // temporaryDirectory gives no empty string, so back() has a character to look at. A TMPDIR that
  // already ends in a slash gets no second one.
  if (directory.back() != '/') directory += '/';
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string candidate = directory + prefix + std::to_string(randomNumber()) + suffix;
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      *path = candidate;
      return {};
    }
    // Only a name already taken is worth another draw; a missing or unwritable directory would
    // fail for every number.
    if (errno != EEXIST) return pathError("mkdir", candidate, errno);
  }
  return pathError("mkdirtemp", directory + prefix + "*" + suffix, EEXIST);
}

Error removeAll(const std::string& path) {
  if (path.empty()) return {};
  // An empty directory, a file or a link goes without a descriptor, which
  // the walk needs and a program at its limit of open files cannot get.
  if (::rmdir(path.c_str()) == 0 || errno == ENOENT) return {};
  if (errno == ENOTDIR) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return pathError("remove", path, errno);
  }
  // Depth first, without following symbolic links.
  firstRemovalFailure = 0;
  // FTW_DEPTH hands over a directory after its contents, so rmdir finds it emptied; FTW_PHYS
  // reports links themselves. The walk holds at most 16 descriptors open.
  const int walked = ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  // removeEntry returns only 0, so a nonzero result means that nftw itself failed, with its cause
  // in errno.
  const int cause = walked != 0 ? errno : firstRemovalFailure;
  // Whether the path still stands decides the outcome, not the recorded cause, which may concern
  // an entry that vanished later.
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return {};
  return pathError("remove", path, cause != 0 ? cause : ENOTEMPTY);
}

FileStamp stampOf(const std::string& path) {
  struct stat info;
  FileStamp stamp;
  // A path that cannot be examined gets the same stamp as a missing one: kind none and zeros.
  if (::stat(path.c_str(), &info) != 0) return stamp;
  stamp.kind = S_ISREG(info.st_mode) ? FileStamp::Kind::regular : FileStamp::Kind::other;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.identity = static_cast<std::uint64_t>(info.st_ino);
  // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005. This is the inode's
  // change time, which moves with a chmod as well as with a write.
  stamp.changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  stamp.size = static_cast<std::int64_t>(info.st_size);
  stamp.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
  return stamp;
}

std::string otherThanRegularFile(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return "";
  if (S_ISDIR(info.st_mode)) return "a directory";
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
  if (S_ISFIFO(info.st_mode)) return "a named pipe";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  return "a device";
}

OutputFile::~OutputFile() { close(); }

OutputFile::OutputFile(OutputFile&& other) noexcept : path_(std::move(other.path_)), descriptor_(other.descriptor_) {
  // The source must give up the descriptor, or both destructors would close it.
  other.descriptor_ = -1;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  // Assigning an object to itself would otherwise close the very file it should keep.
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
  }
  return *this;
}

Error OutputFile::create(const std::string& path) {
  close();
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return pathError("open", path, errno);
  path_ = path;
  // Set only after a successful open, so a failed create leaves the object closed.
  descriptor_ = descriptor;
  return {};
}

Error OutputFile::write(std::string_view bytes) {
  // The system may take fewer bytes than offered: if 4 of 10 are written, the next round offers
  // the other 6. Empty input makes no system call.
  while (!bytes.empty()) {
    ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return pathError("write", path_, errno);
    }
    // A result of 0 sets no errno to report, and going on could loop forever.
    if (written == 0) return Error::failure("write " + path_ + ": short write");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

void OutputFile::close() {
  if (descriptor_ < 0) return;
  // Not retried on EINTR: the descriptor is gone either way.
  ::close(descriptor_);
  descriptor_ = -1;
}

InputFile::~InputFile() { close(); }

Error InputFile::open(const std::string& path) {
  close();
  // No link is followed, and a named pipe opens without waiting for a writer.
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  // With O_NOFOLLOW a symbolic link as the last element of the path fails with ELOOP.
  if (descriptor < 0 && errno == ELOOP) return Error::failure("open " + path + ": not a regular file");
  if (descriptor < 0) return pathError("open", path, errno);
  struct stat info;
  // The open descriptor is examined, not the path, so the answer holds for the file to be read
  // even if the path is replaced meanwhile.
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    return Error::failure("open " + path + ": not a regular file");
  }
  descriptor_ = descriptor;
  size_ = static_cast<std::uint64_t>(info.st_size);
  return {};
}

void InputFile::readInto(std::uint64_t offset, std::size_t length, std::string& bytes) const {
  // The size is the one found at opening. This test also keeps the subtraction size_ - offset
  // below from wrapping around.
  if (descriptor_ < 0 || offset >= size_) {
    bytes.clear();
    return;
  }
  // Shrunk or grown, never cleared: the bytes already there are read over.
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        ::pread(descriptor_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // An error, or an end of file earlier than expected because the file shrank; what was read so
    // far is kept.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
}

void InputFile::close() {
  if (descriptor_ < 0) return;
  ::close(descriptor_);
  descriptor_ = -1;
  size_ = 0;
}

}  // namespace tarvane::files
