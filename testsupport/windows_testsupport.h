#pragma once

// Helpers for the Windows build's unit tests, which run under Wine. Header
// only: the POSIX test support library is not part of that build.

#include <windows.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/win32.h"
#include "platform/process/process.h"

namespace tarvane::testing {

inline std::string readFile(const std::string& path) {
  std::ifstream in(win32::widen(path).c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool pathExists(const std::string& path) {
  return ::GetFileAttributesW(win32::widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A program built beside the running test program.
inline std::string besideThisProgram(const std::string& name) {
  wchar_t self[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string own = win32::narrow(std::wstring_view(self, length));
  return own.substr(0, own.find_last_of('\\') + 1) + name;
}

// Sets variables for one test and puts the old values back afterwards.
class EnvironmentGuard {
 public:
  EnvironmentGuard() = default;
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;
  void set(const std::string& name, const std::optional<std::string>& value) {
    saved_.emplace_back(name, process::lookupEnvironment(name));
    put(name, value);
  }
  ~EnvironmentGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) put(it->first, it->second);
  }

 private:
  static void put(const std::string& name, const std::optional<std::string>& value) {
    ::SetEnvironmentVariableW(win32::widen(name).c_str(), value ? win32::widen(*value).c_str() : nullptr);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tarvane::testing
