#include "platform/cli/console.h"

#include <unistd.h>

#include <cerrno>

namespace tarvane::cli {

// POSIX streams never translate line ends.
void useBinaryStandardStreams() {}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void writeErrorLine(const std::string& line) {
  // A terminal takes a short line whole; a failed write is not retried.
  while (::write(STDERR_FILENO, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

}  // namespace tarvane::cli
