/*
 * Works on paths purely as text, without asking the file system, under the rules of the PathSyntax
 * passed in. cleanPath is the core: it sets the volume name aside, rebuilds the rest element by
 * element and puts the volume back in front. joinPath and absolutePath first settle which volume
 * and root apply and then rely on it for the clean form. The overloads at the end pass on the
 * host's rules.
 */
#include "platform/files/path_syntax.h"

#include "platform/files/files.h"

namespace tarvane::files {

namespace {

bool isSeparator(char c, const PathSyntax& syntax) { return c == '/' || (syntax.windows && c == '\\'); }

// A drive such as "C:" has length 2, while the shortest UNC volume, like "\\a\b", has 5.
bool isUnc(std::string_view path, const PathSyntax& syntax) { return volumeNameLength(path, syntax) > 2; }

std::string replaced(std::string_view path, char from, char to) {
  std::string out(path);
  for (char& c : out) {
    if (c == from) c = to;
  }
  return out;
}

}  // namespace

std::size_t volumeNameLength(std::string_view path, const PathSyntax& syntax) {
  if (!syntax.windows || path.size() < 2) return 0;
  const char c = path[0];
  if (path[1] == ':' && (('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z'))) return 2;
  const std::size_t l = path.size();
  const auto slash = [&](char ch) { return isSeparator(ch, syntax); };
  // In "\\host\share\x" the host ends at index 6 and the share at 12, so 12 is returned. A third
  // separator or a dot right after the first two means there is no volume.
  if (l >= 5 && slash(path[0]) && slash(path[1]) && !slash(path[2]) && path[2] != '.') {
    // The host name runs to the next separator, the share name to the one after.
    for (std::size_t n = 3; n < l - 1; ++n) {
      if (slash(path[n])) {
        // The loop stops short of the last character, so path[n] still exists after this step.
        ++n;
        // A share can't be empty or begin with a dot: "\\i\..\c$" has no volume and is an ordinary
        // rooted path.
        if (slash(path[n]) || path[n] == '.') break;
        while (n < l && !slash(path[n])) ++n;
        return n;
      }
    }
  }
  return 0;
}

std::string cleanPath(std::string_view original, const PathSyntax& syntax) {
  const char separator = syntax.separator;
  const auto slash = [&](char ch) { return isSeparator(ch, syntax); };
  const std::size_t volumeLength = volumeNameLength(original, syntax);
  std::string_view path = original.substr(volumeLength);
  if (path.empty()) {
    if (volumeLength > 1 && original[1] != ':') return fromSlash(original, syntax);  // a bare UNC volume
    // A bare drive means that drive's current directory, so "C:" becomes "C:."; an empty path
    // becomes ".".
    return std::string(original) + ".";
  }
  const bool rooted = slash(path[0]);
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n + 2);
  std::size_t r = 0;
  std::size_t dotdot = 0;  // where ".." can no longer back up
  if (rooted) {
    out.push_back(separator);
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (slash(path[r])) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || slash(path[r + 1]))) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || slash(path[r + 2]))) {
      // The branch before has taken a final single dot, so the look at path[r + 1] stays inside
      // the path.
      r += 2;
      if (out.size() > dotdot) {
        // Removes the last element with its separator: "abc/def" is cut back to "abc". Under a
        // root the scan stops at dotdot, so "/abc" leaves "/".
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != separator) --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back(separator);
        out += "..";
        // A kept ".." must not be removed by the next one, so the limit moves behind it and
        // "../.." stays whole. For a rooted path ".." at the top is simply dropped.
        dotdot = out.size();
      }
    } else {
      // The root already ends in a separator, so the first element after it gets none.
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back(separator);
      // On Windows an element with a colon at the start of a relative path
      // would turn into a drive ("a/../c:" must not become "c:"): keep it
      // behind ".\".
      if (syntax.windows && out.empty() && volumeLength == 0 && r != 0) {
        for (std::size_t i = r; i < n && !slash(path[i]); ++i) {
          if (path[i] == ':') {
            out += ".\\";
            break;
          }
        }
      }
      while (r < n && !slash(path[r])) out.push_back(path[r++]);
    }
  }
  if (out.empty()) out = ".";
  // The volume was copied as given, so its slashes are converted too: "//host/share" comes out as
  // "\\host\share".
  return fromSlash(std::string(original.substr(0, volumeLength)) + out, syntax);
}

std::string joinPath(std::string_view a, std::string_view b, const PathSyntax& syntax) {
  // Two empty parts give an empty string, not the "." that cleanPath would make of it.
  if (a.empty()) return b.empty() ? std::string() : cleanPath(b, syntax);
  if (b.empty()) return cleanPath(a, syntax);
  if (syntax.windows && a.size() == 2 && a[1] == ':') {
    // A bare drive stays relative to that drive's current directory.
    return cleanPath(std::string(a) + std::string(b), syntax);
  }
  std::string p = cleanPath(std::string(a) + syntax.separator + std::string(b), syntax);
  if (!isUnc(p, syntax)) return p;
  // Joining two parts that are not UNC paths must not make one.
  std::string head = cleanPath(a, syntax);
  if (isUnc(head, syntax)) return p;
  std::string tail = cleanPath(b, syntax);
  if (head.back() == syntax.separator) return head + tail;
  return head + syntax.separator + tail;
}

bool isAbsolute(std::string_view path, const PathSyntax& syntax) {
  if (!syntax.windows) return !path.empty() && path[0] == '/';
  const std::size_t length = volumeNameLength(path, syntax);
  // On Windows a root without a volume is not enough: "\a" still depends on the current drive.
  if (length == 0) return false;
  if (length > 2 && path.size() == length) return true;  // "\\host\share"
  path.remove_prefix(length);
  return !path.empty() && isSeparator(path[0], syntax);
}

std::string absolutePath(std::string_view directory, std::string_view path, const PathSyntax& syntax) {
  if (isAbsolute(path, syntax)) return cleanPath(path, syntax);
  // A UNC path has already returned as absolute, so the volume here is either empty or a drive of
  // length 2.
  const std::size_t volume = volumeNameLength(path, syntax);
  if (volume == 0 && !path.empty() && isSeparator(path[0], syntax)) {
    // Rooted without a drive: on the drive of `directory`.
    return cleanPath(std::string(directory.substr(0, volumeNameLength(directory, syntax))) + std::string(path), syntax);
  }
  if (volume == 2) {
    // Drive letters are ASCII: compare them without case.
    const auto upper = [](char c) { return ('a' <= c && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    const bool sameDrive = volumeNameLength(directory, syntax) == 2 && upper(path[0]) == upper(directory[0]);
    // Nothing here knows the current directory of another drive, so its root is used: "D:out"
    // becomes "D:\out".
    if (!sameDrive) return cleanPath(std::string(path.substr(0, 2)) + "\\" + std::string(path.substr(2)), syntax);
    // On the same drive the letter is dropped and the rest joined: "c:out" in "C:\work" gives
    // "C:\work\out", with the directory's spelling of the drive.
    path.remove_prefix(2);
  }
  return joinPath(directory, path, syntax);
}

// On POSIX this replaces '/' by itself, so backslashes stay as they are.
std::string toSlash(std::string_view path, const PathSyntax& syntax) { return replaced(path, syntax.separator, '/'); }

std::string fromSlash(std::string_view path, const PathSyntax& syntax) { return replaced(path, '/', syntax.separator); }

// The host forms that files.h offers.
char separator() { return hostPaths().separator; }
std::string cleanPath(std::string_view path) { return cleanPath(path, hostPaths()); }
std::string joinPath(std::string_view a, std::string_view b) { return joinPath(a, b, hostPaths()); }
bool isAbsolute(std::string_view path) { return isAbsolute(path, hostPaths()); }
std::string absolutePath(std::string_view directory, std::string_view path) {
  return absolutePath(directory, path, hostPaths());
}
std::string toSlash(std::string_view path) { return toSlash(path, hostPaths()); }
std::string fromSlash(std::string_view path) { return fromSlash(path, hostPaths()); }

}  // namespace tarvane::files
