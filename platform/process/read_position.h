#pragma once

// How far another process has read a file, where the system tells: the
// signs of life of a build say how much of the image gzip has compressed.

#include <cstdint>
#include <optional>
#include <string>

namespace tarvane::process {

// readPosition gives the offset of the one open file description, in any
// process the program may look at, that reads the regular file at `path`
// (opened for reading only); nothing when there is none or more than one,
// or when the system does not tell. The file is known by its path with
// every link resolved, as the system names what a process has open, so
// another path to it counts the same. Linux tells, through /proc/PID/fd and
// /proc/PID/fdinfo; elsewhere (macOS, Windows) nothing is known.
std::optional<std::int64_t> readPosition(const std::string& path);

}  // namespace tarvane::process
