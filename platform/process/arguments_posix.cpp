#include "platform/process/process.h"

namespace tarvane::process {

// The words arrive as the bytes the caller passed: nothing to convert.
std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace tarvane::process
