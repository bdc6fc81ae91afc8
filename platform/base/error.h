#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarvane {

// The outcome of an operation: success, or a failure with the text that the
// user is shown. A failure may carry an exit status of its own; the program
// then ends with that status instead of 1 (a child process that ended with a
// non-zero status, or an interrupted run).
class [[nodiscard]] Error {
 public:
  Error() = default;  // success

  static Error failure(std::string text);
  static Error withStatus(std::string text, std::uint32_t exitStatus);
  // The report of a child that ended with `status`: "exit status N", or
  // "exit status 0x…" in lower-case hexadecimal from 65536 up.
  static Error childExit(std::uint32_t status);

  bool failed() const { return failed_; }
  bool ok() const { return !failed_; }
  const std::string& text() const { return text_; }
  std::optional<std::uint32_t> exitStatus() const { return exitStatus_; }

 private:
  bool failed_ = false;
  std::string text_;
  std::optional<std::uint32_t> exitStatus_;
};

// The system's text for an errno value ("No such file or directory").
std::string systemCause(int error);

}  // namespace tarvane
