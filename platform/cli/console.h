#pragma once

namespace tarvane::cli {

// Makes standard output and standard error pass bytes through unchanged:
// on Windows the C runtime would otherwise write every "\n" as "\r\n", and
// the screens would differ from one host to the other.
void useBinaryStandardStreams();

}  // namespace tarvane::cli
