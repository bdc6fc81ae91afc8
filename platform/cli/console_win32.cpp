/*
 * Switches the C runtime's streams to binary, but queries and writes standard error through its
 * Win32 handle.
 */
#include "platform/cli/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace tarvane::cli {

void useBinaryStandardStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool standardErrorIsTerminal() {
  DWORD mode = 0;
  // GetConsoleMode fails on a file or a pipe, so redirected output counts as no terminal.
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void writeErrorLine(const std::string& line) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace tarvane::cli
