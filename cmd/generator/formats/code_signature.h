#pragma once

// Reads a 64-bit Mach-O program (a darwin launcher) and checks its embedded
// code signature as the macOS kernel does before it runs the program: the
// LC_CODE_SIGNATURE load command, the SuperBlob it points at, the
// CodeDirectory in it, and the SHA-256 hash of every page up to the code
// limit. A Mac with Apple silicon kills an arm64 program whose signature is
// missing or does not match its bytes ("Killed: 9"). The layouts are those of
// Apple's mach-o/loader.h and cs_blobs.h.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/generator/formats/executable.h"

namespace tarvane {

inline constexpr std::uint32_t kCpuX86_64 = 0x01000007;
inline constexpr std::uint32_t kCpuArm64 = 0x0100000c;
inline constexpr std::uint32_t kMachExecutable = 2;  // MH_EXECUTE
// CodeDirectory flags.
inline constexpr std::uint32_t kSignedAdHoc = 0x2;         // CS_ADHOC: no certificate
inline constexpr std::uint32_t kSignedByLinker = 0x20000;  // CS_LINKER_SIGNED

// What the check read of a signature: after a failure, only what it read
// before it.
struct CodeSignature {
  std::uint32_t dataOffset = 0;    // LC_CODE_SIGNATURE's dataoff: where the signature starts
  std::uint32_t dataSize = 0;      // and its datasize, zero padding included
  std::uint32_t flags = 0;         // the CodeDirectory's
  std::uint32_t codeLimit = 0;     // the bytes that the page hashes cover
  std::uint32_t pageSize = 0;      // in bytes
  std::uint32_t pagesChecked = 0;  // pages whose hash matched: all of them when the check passes
  std::string identifier;          // the CodeDirectory's (Go's linker writes "a.out")
  // Why the pages could not be hashed (the system gives no SHA-256): the
  // check then fails for want of a hash, not of the file.
  std::string hashProblem;
  bool stopped = false;  // the caller's `stop` ended the check
};

struct MachO {
  std::string error;  // what failed first, such as "page 17 hash mismatch"; empty when the file passes
  std::uint32_t cpuType = 0;
  std::uint32_t fileType = 0;
  std::uint32_t commands = 0;              // load commands walked
  std::optional<CodeSignature> signature;  // when the file carries LC_CODE_SIGNATURE
};

// checkMachO reads a little-endian 64-bit Mach-O for x86-64 or arm64, walks
// its load commands and, when it carries a code signature, verifies it: one
// SHA-256 CodeDirectory whose code limit is where the signature starts, a hash
// for every page up to there (the last one partial) matching the file's bytes,
// and the signature ending the file, with only zeros after its blobs. An arm64
// program without a signature fails; an x86-64 one may go without. It reads
// the header, the load commands (at most 1 MiB) and the signature's headers,
// then the pages and their hashes in blocks of 1 MiB, whatever sizes the file
// declares: the one check after a build that reads a whole file, with the
// system's SHA-256 (platform/digest/sha256.h). `stop` is asked before each
// block.
MachO checkMachO(const ByteSource& file, const std::function<bool()>& stop = {});
MachO checkMachO(std::string_view file);

}  // namespace tarvane
