// The POSIX half of the path layer: the host's rules and working directory.

#include "platform/files/files.h"
#include "platform/files/path_syntax.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tarvane::files {

const PathSyntax& hostPaths() { return posixPaths; }

Error currentDirectory(std::string* directory) {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      *directory = buffer.data();
      return Error();
    }
    if (errno != ERANGE) {
      return Error::failure(std::string("getwd: ") + std::strerror(errno));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tarvane::files
