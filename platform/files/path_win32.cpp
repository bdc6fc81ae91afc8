#include <windows.h>

#include <vector>

#include "platform/files/files.h"
#include "platform/files/win32.h"

namespace tarvane::files {

namespace {

bool isSlash(char c) { return c == '\\' || c == '/'; }

// Length of the volume name at the start of a path: "C:" for a drive, or
// "\\host\share" for a UNC path (either separator); 0 when there is none.
std::size_t volumeNameLength(std::string_view path) {
  if (path.size() < 2) return 0;
  const char c = path[0];
  if (path[1] == ':' && (('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z'))) return 2;
  const std::size_t l = path.size();
  if (l >= 5 && isSlash(path[0]) && isSlash(path[1]) && !isSlash(path[2]) && path[2] != '.') {
    // The host name runs to the next separator, the share name to the one after.
    for (std::size_t n = 3; n < l - 1; ++n) {
      if (isSlash(path[n])) {
        ++n;
        if (isSlash(path[n]) || path[n] == '.') break;
        while (n < l && !isSlash(path[n])) ++n;
        return n;
      }
    }
  }
  return 0;
}

bool isUnc(std::string_view path) { return volumeNameLength(path) > 2; }

}  // namespace

char separator() { return '\\'; }

// Go's filepath.Clean on Windows: both separators are accepted, the volume
// name is kept, and the result uses backslashes.
std::string cleanPath(std::string_view original) {
  const std::size_t volumeLength = volumeNameLength(original);
  std::string_view path = original.substr(volumeLength);
  if (path.empty()) {
    if (volumeLength > 1 && original[1] != ':') return fromSlash(original);  // a bare UNC volume
    return std::string(original) + ".";
  }
  const bool rooted = isSlash(path[0]);
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n + 2);
  std::size_t r = 0;
  std::size_t dotdot = 0;  // where ".." can no longer back up
  if (rooted) {
    out.push_back('\\');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (isSlash(path[r])) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || isSlash(path[r + 1]))) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || isSlash(path[r + 2]))) {
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '\\') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('\\');
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('\\');
      // An element with a colon at the start of a relative path would turn
      // into a drive ("a/../c:" must not become "c:"): keep it behind ".\".
      if (out.empty() && volumeLength == 0 && r != 0) {
        for (std::size_t i = r; i < n && !isSlash(path[i]); ++i) {
          if (path[i] == ':') {
            out += ".\\";
            break;
          }
        }
      }
      while (r < n && !isSlash(path[r])) out.push_back(path[r++]);
    }
  }
  if (out.empty()) out = ".";
  return fromSlash(std::string(original.substr(0, volumeLength)) + out);
}

// Go's filepath.Join on Windows for two elements.
std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty() ? std::string() : cleanPath(b);
  if (a.size() == 2 && a[1] == ':') {
    // A bare drive stays relative to that drive's current directory.
    return cleanPath(std::string(a) + std::string(b));
  }
  std::string joined(a);
  if (!b.empty()) {
    joined.push_back('\\');
    joined.append(b);
  }
  std::string p = cleanPath(joined);
  if (!isUnc(p)) return p;
  // Joining two parts that are not UNC paths must not make one.
  std::string head = cleanPath(a);
  if (isUnc(head)) return p;
  std::string tail = cleanPath(b);
  if (head.back() == '\\') return head + tail;
  return head + '\\' + tail;
}

bool isAbsolute(std::string_view path) {
  const std::size_t length = volumeNameLength(path);
  if (length == 0) return false;
  if (length > 2 && path.size() == length) return true;  // "\\host\share"
  path.remove_prefix(length);
  return !path.empty() && isSlash(path[0]);
}

std::string absolutePath(std::string_view directory, std::string_view path) {
  if (isAbsolute(path)) return cleanPath(path);
  const std::size_t volume = volumeNameLength(path);
  if (volume == 0 && !path.empty() && isSlash(path[0])) {
    return cleanPath(std::string(directory.substr(0, volumeNameLength(directory))) + std::string(path));
  }
  if (volume == 2) {
    // Drive letters are ASCII: compare them without case.
    const auto upper = [](char c) { return ('a' <= c && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    const bool sameDrive = volumeNameLength(directory) == 2 && upper(path[0]) == upper(directory[0]);
    if (!sameDrive) return cleanPath(std::string(path.substr(0, 2)) + "\\" + std::string(path.substr(2)));
    path.remove_prefix(2);
  }
  return joinPath(directory, path);
}

std::string toSlash(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string fromSlash(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

Error currentDirectory(std::string* directory) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return Error::failure("getwd: " + win32::systemMessage(::GetLastError()));
    if (length < buffer.size()) {
      *directory = win32::narrow(std::wstring_view(buffer.data(), length));
      return Error();
    }
    buffer.resize(length + 1);
  }
}

}  // namespace tarvane::files
