#pragma once

// Bytes read at given offsets, the one way the readers of this folder read
// a file: never the whole of it at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/files.h"

namespace tarvane {

// Bytes read at given offsets: an open file (LauncherCheck reads with
// pread), or a string in the tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Up to `length` bytes from `offset`: fewer at the end of the source, none
  // past it or when the read fails.
  virtual std::string read(std::uint64_t offset, std::size_t length) const = 0;
  // The same into `bytes`, whose memory a reader of the whole source reuses
  // piece after piece.
  virtual void readInto(std::uint64_t offset, std::size_t length, std::string& bytes) const {
    bytes = read(offset, length);
  }
};

// A ByteSource over bytes held in memory.
class StringBytes final : public ByteSource {
 public:
  explicit StringBytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::string read(std::uint64_t offset, std::size_t length) const override {
    if (offset >= bytes_.size()) return {};
    return std::string(bytes_.substr(static_cast<std::size_t>(offset), length));
  }

 private:
  std::string_view bytes_;
};

// A ByteSource over an open file, read at offsets (pread).
class FileBytes final : public ByteSource {
 public:
  explicit FileBytes(const files::InputFile& file) : file_(file) {}
  std::uint64_t size() const override { return file_.size(); }
  std::string read(std::uint64_t offset, std::size_t length) const override { return file_.read(offset, length); }
  void readInto(std::uint64_t offset, std::size_t length, std::string& bytes) const override {
    file_.readInto(offset, length, bytes);
  }

 private:
  const files::InputFile& file_;
};

}  // namespace tarvane
