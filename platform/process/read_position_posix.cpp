// How far another process has read a file (read_position.h): Linux's /proc.

#include "platform/process/read_position.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace tarvane::process {

#ifdef __linux__

namespace {

using Directory = std::unique_ptr<DIR, int (*)(DIR*)>;

Directory openDirectory(const std::string& path) { return Directory(::opendir(path.c_str()), ::closedir); }

bool isNumber(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (std::isdigit(static_cast<unsigned char>(*name)) == 0) return false;
  }
  return true;
}

// The offset in /proc/PID/fdinfo/FD, when the description reads only.
std::optional<std::int64_t> readingOffset(const std::string& fdinfo) {
  std::ifstream file(fdinfo);
  std::optional<std::int64_t> position;
  std::optional<int> flags;
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    if (name == "pos:") {
      std::int64_t value = 0;
      if (fields >> value) position = value;
    } else if (name == "flags:") {
      int value = 0;
      if (fields >> std::oct >> value) flags = value;
    }
  }
  if (!flags || (*flags & O_ACCMODE) != O_RDONLY) return std::nullopt;
  return position;
}

// Where the link /proc/PID/fd/FD points, as the kernel spells the path.
std::string linkTarget(const std::string& link) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return {};
  target.resize(static_cast<std::size_t>(length));
  return target;
}

}  // namespace

std::optional<std::int64_t> readPosition(const std::string& path) {
  struct stat file;
  if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
  // Compared with what each descriptor's link says, which the kernel gives
  // without asking the file's own file system: a stat through the link
  // could hang on a network mount that another process has open.
  std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
  if (!resolved) return std::nullopt;
  const std::string target = resolved.get();
  Directory processes = openDirectory("/proc");
  if (!processes) return std::nullopt;
  std::optional<std::int64_t> found;
  int readers = 0;
  while (const dirent* process = ::readdir(processes.get())) {
    if (!isNumber(process->d_name)) continue;
    const std::string base = std::string("/proc/") + process->d_name;
    // Another user's process, or one that has ended: nothing to look at.
    Directory descriptors = openDirectory(base + "/fd");
    if (!descriptors) continue;
    while (const dirent* descriptor = ::readdir(descriptors.get())) {
      if (!isNumber(descriptor->d_name)) continue;
      if (linkTarget(base + "/fd/" + descriptor->d_name) != target) continue;
      const std::optional<std::int64_t> offset = readingOffset(base + "/fdinfo/" + descriptor->d_name);
      if (!offset) continue;
      found = offset;
      ++readers;
    }
  }
  if (readers != 1) return std::nullopt;
  return found;
}

#else

std::optional<std::int64_t> readPosition(const std::string&) { return std::nullopt; }

#endif

}  // namespace tarvane::process
