/*
 * Builds failures in layers: childExit words a status and passes it to withStatus, which adds it
 * to what failure makes.
 */
#include "platform/base/error.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace tarvane {

Error Error::failure(std::string text) {
  Error error;
  error.failed_ = true;
  error.text_ = std::move(text);
  return error;
}

Error Error::withStatus(std::string text, std::uint32_t exitStatus) {
  Error error = failure(std::move(text));
  error.exitStatus_ = exitStatus;
  return error;
}

Error Error::childExit(std::uint32_t status) {
  char number[16];
  // 65535 gives "65535" and 65536 gives "0x10000"; the longest text, "0xffffffff", fits the
  // buffer.
  std::snprintf(number, sizeof number, status >= 65536 ? "0x%x" : "%u", static_cast<unsigned>(status));
  return withStatus(std::string("exit status ") + number, status);
}

// Copied into a string, because a later strerror call may overwrite the text.
std::string systemCause(int error) { return std::strerror(error); }

}  // namespace tarvane
