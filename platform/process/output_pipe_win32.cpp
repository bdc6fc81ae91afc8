// The Windows half of OutputPipe: an anonymous pipe, which cannot be waited
// for, read as far as PeekNamedPipe says it holds bytes.

#include "platform/process/output_pipe.h"

#include "platform/base/win32.h"

namespace tarvane::process {

OutputPipe::~OutputPipe() {
  closeChildEnd();
  if (ownEnd_ != nullptr) ::CloseHandle(ownEnd_);
}

Error OutputPipe::open() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!::CreatePipe(&ownEnd_, &childEnd_, &inherit, 0) || !::SetHandleInformation(ownEnd_, HANDLE_FLAG_INHERIT, 0)) {
    return Error::failure("pipe: " + win32::systemMessage(::GetLastError()));
  }
  return {};
}

void OutputPipe::closeChildEnd() {
  if (childEnd_ != nullptr) ::CloseHandle(childEnd_);
  childEnd_ = nullptr;
}

void OutputPipe::readAvailable() {
  char bytes[4096];
  while (ownEnd_ != nullptr) {
    DWORD available = 0;
    if (::PeekNamedPipe(ownEnd_, nullptr, 0, nullptr, &available, nullptr)) {
      if (available == 0) return;
      DWORD count = 0;
      const DWORD wanted = available < sizeof bytes ? available : static_cast<DWORD>(sizeof bytes);
      if (::ReadFile(ownEnd_, bytes, wanted, &count, nullptr) && count > 0) {
        keep(bytes, count);
        continue;
      }
    }
    // Every writer is gone (ERROR_BROKEN_PIPE), or the pipe failed.
    ::CloseHandle(ownEnd_);
    ownEnd_ = nullptr;
  }
}

}  // namespace tarvane::process
