#include <windows.h>

#include <shellapi.h>

#include "platform/base/win32.h"
#include "platform/process/process.h"

namespace tarvane::process {

// The C runtime's argv holds the words in the ANSI code page, which loses
// every character outside it; the wide command line keeps them all.
std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(win32::narrow(words[i]));
  ::LocalFree(words);
  return arguments;
}

}  // namespace tarvane::process
