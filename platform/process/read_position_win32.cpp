// How far another process has read a file (read_position.h): Windows does
// not tell.

#include "platform/process/read_position.h"

namespace tarvane::process {

std::optional<std::int64_t> readPosition(const std::string&) { return std::nullopt; }

}  // namespace tarvane::process
