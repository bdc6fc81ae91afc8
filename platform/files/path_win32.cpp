// The Windows half of the path layer: the host's rules and working directory.

#include <windows.h>

#include <vector>

#include "platform/base/win32.h"
#include "platform/files/files.h"
#include "platform/files/path_syntax.h"

namespace tarvane::files {

const PathSyntax& hostPaths() { return windowsPaths; }

Error currentDirectory(std::string* directory) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return Error::failure("getwd: " + win32::systemMessage(::GetLastError()));
    if (length < buffer.size()) {
      *directory = win32::narrow(std::wstring_view(buffer.data(), length));
      return Error();
    }
    buffer.resize(length + 1);
  }
}

}  // namespace tarvane::files
