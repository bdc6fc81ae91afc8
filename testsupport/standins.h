#pragma once

// Stand-in programs that several test programs share.

#include <string>

namespace tarvane::testing {

// Writes to `path` a stand-in for make (or cmd) that writes into the file
// named by $RECORD three lines: its own name followed by its words, its
// physical working directory, and "input:" followed by what it read from
// standard input; then it ends with the status $STATUS (0 when unset). It
// needs nothing on PATH.
void writeRecordingStandIn(const std::string& path);

}  // namespace tarvane::testing
