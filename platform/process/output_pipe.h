#pragma once

// The pipe through which `run` collects a child's standard output
// (Command::output): the child writes into one end, and the wait reads the
// other whenever it wakes, without blocking, so that a child with much to
// say never waits for a full pipe and an interrupt is never kept waiting
// for the child's output.

#include <algorithm>
#include <string>

#include "platform/base/error.h"
#include "platform/process/process.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarvane::process {

class OutputPipe {
 public:
#ifdef _WIN32
  using End = HANDLE;
#else
  using End = int;
#endif

  // Collects into `text` (kMostOutput bytes of it at most).
  explicit OutputPipe(std::string* text) : text_(text) {}
  ~OutputPipe();
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;

  // Makes the pipe; the end for the child is inherited (Windows) or closed
  // on exec (POSIX, where the child's own standard output is made from it),
  // the end for this program never blocks. Errors read "pipe: cause".
  Error open();
  End childEnd() const { return childEnd_; }
  // Once the child has started: this program's copy of its end, kept, would
  // hold the pipe open for ever.
  void closeChildEnd();
  // The end the wait looks at; none (-1, or null) once the pipe has ended.
  End ownEnd() const { return ownEnd_; }
  // Reads what the pipe holds now, without waiting for more; at the end of
  // the pipe (every writer gone) it closes its own end.
  void readAvailable();

 private:
  void keep(const char* bytes, std::size_t count) {
    if (text_->size() < kMostOutput) text_->append(bytes, std::min(count, kMostOutput - text_->size()));
  }

  std::string* text_;
#ifdef _WIN32
  End childEnd_ = nullptr;
  End ownEnd_ = nullptr;
#else
  End childEnd_ = -1;
  End ownEnd_ = -1;
#endif
};

}  // namespace tarvane::process
