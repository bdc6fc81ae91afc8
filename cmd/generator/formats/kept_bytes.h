#pragma once

// The bytes a reading keeps, counted against one bound: whatever sizes a
// file declares, what is read of it never takes more memory than that.

#include <cstdint>

namespace tarvane {

class KeptBytes {
 public:
  explicit KeptBytes(std::uint64_t limit) : limit_(limit) {}

  // Counts `bytes` more; false, counting nothing, when that would pass the
  // bound, which then stays exhausted.
  bool take(std::uint64_t bytes) {
    if (exhausted_ || bytes > limit_ - kept_) {
      exhausted_ = true;
      return false;
    }
    kept_ += bytes;
    return true;
  }
  // What a reading no longer keeps.
  void give(std::uint64_t bytes) { kept_ -= bytes < kept_ ? bytes : kept_; }

  bool exhausted() const { return exhausted_; }
  std::uint64_t limit() const { return limit_; }
  std::uint64_t kept() const { return kept_; }

 private:
  std::uint64_t limit_;
  std::uint64_t kept_ = 0;
  bool exhausted_ = false;
};

}  // namespace tarvane
