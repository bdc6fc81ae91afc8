#include "platform/cli/console.h"

namespace tarvane::cli {

// POSIX streams never translate line ends.
void useBinaryStandardStreams() {}

}  // namespace tarvane::cli
