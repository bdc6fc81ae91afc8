#pragma once

// A Go program's build ID and the content ID that ends it, read and computed
// as the Go toolchain does (cmd/internal/buildid, the helper of cmd/go):
// go build links a program with a placeholder build ID, hashes the file with
// every occurrence of that ID read as zeros, and writes the hash in place of
// the ID's last part. A program whose bytes still hash to its content ID is
// the file go build wrote; go build itself keeps a file it finds up to date
// by the ID's first part alone, whatever happened to the rest.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cmd/generator/formats/byte_source.h"
#include "cmd/generator/formats/executable.h"
#include "platform/digest/sha256.h"

namespace tarvane {

// The build ID of a program: found where Go's reader finds it, the Go note
// of an ELF file (Executable::goNote), and elsewhere the marker
// "\xff Go build ID: \"ID\"\n \xff" in the file's first 32 KiB, or for a
// Mach-O at the start of its section __text.
struct GoBuildId {
  // "ACTION/MAIN-ACTION/MAIN-CONTENT/CONTENT" for a program that go build
  // linked; empty when the file carries none.
  std::string id;
  // Why a marker that was found cannot be read: no end, or text that Go
  // would not take as it stands ("a build ID marker without its end").
  std::string problem;
};
GoBuildId readGoBuildId(const ByteSource& file, const Executable& executable);

// The content ID of a build ID: its part after the last "/".
std::string_view contentIdOf(std::string_view buildId);

// A hash as a build ID holds it: the first 120 bits of the hash in 20
// characters of URL-safe base64, as cmd/go's HashToString writes them.
inline std::string contentIdText(const digest::Sha256Digest& hash) {
  constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  for (std::size_t at = 0; at < 15; at += 3) {
    const std::uint32_t group = std::uint32_t{hash[at]} << 16 | std::uint32_t{hash[at + 1]} << 8 | hash[at + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kDigits[(group >> shift) & 0x3f];
  }
  return text;
}

// What hashing a program's bytes as go build does gave.
struct ContentHash {
  enum class Outcome {
    hashed,      // contentId holds the result
    unreadable,  // the file gave fewer bytes than its size
    noSha256,    // the system gives no SHA-256 (problem says why)
    stopped,     // the caller's `stop` asked to end early
  };
  Outcome outcome = Outcome::hashed;
  std::string contentId;  // as contentIdText writes it
  std::string problem;    // what went wrong, for every other outcome
};

// Hashes `file` as go build does for the build ID `buildId` found in it:
// SHA-256 of every byte, with each occurrence of the ID, a Mach-O's code
// signature (which covers the ID) and, for a program of Go 1.24 or later
// (which derives it from the ID), the host's own build ID read as zeros.
// The file is read in pieces of 1 MiB, never whole; `stop` is asked before
// each piece.
ContentHash hashGoContent(const ByteSource& file, const Executable& executable, std::string_view buildId,
                          const std::function<bool()>& stop = {});

}  // namespace tarvane
