// The POSIX half of OutputPipe: a pipe whose read end never blocks.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process/output_pipe.h"

namespace tarvane::process {

OutputPipe::~OutputPipe() {
  closeChildEnd();
  if (ownEnd_ >= 0) ::close(ownEnd_);
}

Error OutputPipe::open() {
  int ends[2];
  if (::pipe(ends) != 0) return Error::failure("pipe: " + systemCause(errno));
  ownEnd_ = ends[0];
  childEnd_ = ends[1];
  for (int end : ends) {
    if (::fcntl(end, F_SETFD, FD_CLOEXEC) != 0) return Error::failure("pipe: " + systemCause(errno));
  }
  if (::fcntl(ownEnd_, F_SETFL, O_NONBLOCK) != 0) return Error::failure("pipe: " + systemCause(errno));
  return {};
}

void OutputPipe::closeChildEnd() {
  if (childEnd_ >= 0) ::close(childEnd_);
  childEnd_ = -1;
}

void OutputPipe::readAvailable() {
  char bytes[4096];
  while (ownEnd_ >= 0) {
    const ssize_t count = ::read(ownEnd_, bytes, sizeof bytes);
    if (count > 0) {
      keep(bytes, static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // Nothing more for now; the pipe lives while a writer does.
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    ::close(ownEnd_);
    ownEnd_ = -1;
  }
}

}  // namespace tarvane::process
