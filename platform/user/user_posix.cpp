/*
 * Looks up the process's real user ID in the account database, with a buffer that grows until the
 * entry fits.
 */
#include "platform/user/user.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tarvane::user {

Error accountName(std::string* name) {
  const uid_t uid = ::getuid();
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    const int status = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    // Doubling stops once the buffer has reached 1 MiB; a further ERANGE is then reported as a
    // failure below.
    if (status == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (status != 0) {
      return Error::failure("user: lookup userid " + std::to_string(uid) + ": " + std::strerror(status));
    }
    // A status of 0 with no entry means that the ID has no account.
    if (found == nullptr) {
      return Error::failure("user: unknown userid " + std::to_string(uid));
    }
    *name = entry.pw_name;
    return Error();
  }
}

}  // namespace tarvane::user
