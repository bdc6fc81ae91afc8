#pragma once

#include <string>

namespace tarvane::cli {

// Makes standard output and standard error pass bytes through unchanged:
// on Windows the C runtime would otherwise write every "\n" as "\r\n", and
// the screens would differ from one host to the other.
void useBinaryStandardStreams();

// Whether standard error is a terminal (a console on Windows).
bool standardErrorIsTerminal();

// Writes `line` to standard error in one write, so that it does not land
// inside a line of another process writing to the same terminal.
void writeErrorLine(const std::string& line);

}  // namespace tarvane::cli
