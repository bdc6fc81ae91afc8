#pragma once

// The lexical path operations of Go's path/filepath, written once for both
// hosts: only the separator rules differ. files.h offers them with the host's
// own rules; the tables of both rule sets are tested on every host.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvane::files {

struct PathSyntax {
  char separator;  // the separator written
  bool windows;    // '/' separates too, and paths may begin with a volume name
};

inline constexpr PathSyntax posixPaths{'/', false};
inline constexpr PathSyntax windowsPaths{'\\', true};

// The rules of the host this program is built for.
const PathSyntax& hostPaths();

// Length of the volume name at the start of a path: "C:" for a drive, or
// "\\host\share" for a UNC path (either separator); always 0 on POSIX.
std::size_t volumeNameLength(std::string_view path, const PathSyntax& syntax);

// filepath.Clean: the shortest path naming the same file by lexical rules.
std::string cleanPath(std::string_view path, const PathSyntax& syntax);

// filepath.Join of two elements; empty parts are skipped.
std::string joinPath(std::string_view a, std::string_view b, const PathSyntax& syntax);

// filepath.IsAbs.
bool isAbsolute(std::string_view path, const PathSyntax& syntax);

// `path` made absolute against the absolute `directory`, in clean form (see
// files.h for the Windows volume rules).
std::string absolutePath(std::string_view directory, std::string_view path, const PathSyntax& syntax);

// Every separator becomes '/', and back.
std::string toSlash(std::string_view path, const PathSyntax& syntax);
std::string fromSlash(std::string_view path, const PathSyntax& syntax);

}  // namespace tarvane::files
