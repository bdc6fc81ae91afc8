#include "platform/files/files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tarvane::files {

char separator() { return '/'; }

// Go's filepath.Clean on a host whose only separator is '/': the shortest
// path naming the same file by lexical rules alone.
std::string cleanPath(std::string_view path) {
  if (path.empty()) {
    return ".";
  }
  const bool rooted = path[0] == '/';
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n);
  std::size_t r = 0;
  std::size_t dotdot = 0;  // where ".." can no longer back up
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        out.pop_back();
        while (out.size() > dotdot && out.back() != '/') {
          out.pop_back();
        }
        if (out.size() > dotdot && out.back() == '/') {
          out.pop_back();
        }
      } else if (!rooted) {
        if (!out.empty()) {
          out.push_back('/');
        }
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) {
        out.push_back('/');
      }
      while (r < n && path[r] != '/') {
        out.push_back(path[r]);
        ++r;
      }
    }
  }
  if (out.empty()) {
    return ".";
  }
  return out;
}

std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) {
    return "";
  }
  if (a.empty()) {
    return cleanPath(b);
  }
  if (b.empty()) {
    return cleanPath(a);
  }
  std::string joined(a);
  joined.push_back('/');
  joined.append(b);
  return cleanPath(joined);
}

bool isAbsolute(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string absolutePath(std::string_view directory, std::string_view path) {
  return isAbsolute(path) ? cleanPath(path) : joinPath(directory, path);
}

std::string toSlash(std::string_view path) { return std::string(path); }

std::string fromSlash(std::string_view path) { return std::string(path); }

Error currentDirectory(std::string* directory) {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      *directory = buffer.data();
      return Error();
    }
    if (errno != ERANGE) {
      return Error::failure(std::string("getwd: ") + std::strerror(errno));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tarvane::files
