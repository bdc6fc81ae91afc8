/*
 * Asks Windows for the account name, enlarging the buffer as told; security.h needs this macro
 * defined before it.
 */
#define SECURITY_WIN32
#include <windows.h>

#include <security.h>

#include <vector>

#include "platform/base/win32.h"
#include "platform/user/user.h"

namespace tarvane::user {

Error accountName(std::string* name) {
  std::vector<wchar_t> buffer(256);
  for (;;) {
    ULONG size = static_cast<ULONG>(buffer.size());
    if (::GetUserNameExW(NameSamCompatible, buffer.data(), &size)) {
      *name = win32::narrow(std::wstring_view(buffer.data(), size));
      return {};
    }
    DWORD error = ::GetLastError();
    // Retries only if the size asked for exceeds the buffer, since otherwise the loop could repeat
    // without growing it.
    if (error != ERROR_MORE_DATA || size <= buffer.size()) {
      return Error::failure("user: " + win32::systemMessage(error));
    }
    buffer.resize(size);
  }
}

}  // namespace tarvane::user
