// The Mach-O reader and code-signature check: the header and load commands
// (little-endian, as the file's own CPU reads them), then the signature's
// blobs (big-endian, as cs_blobs.h stores them whatever the CPU).

#include "cmd/generator/formats/code_signature.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "cmd/generator/formats/executable_reading.h"
#include "platform/digest/sha256.h"

namespace tarvane {
namespace {

// Checks a Mach-O file from the outside in, each step trusting only sizes the one before has
// bounded. checkMachO reads the header and walks the load commands, checkSignature places the
// signature they point at and finds its one CodeDirectory, and checkCodeDirectory compares the
// page hashes with the file's bytes. All three fill the same result as they go, so after a failure
// it still holds what was read. The helpers report a failure as a non-empty string, which ends the
// check and becomes the result's error.
constexpr std::uint32_t kMagic64 = 0xfeedfacf;  // MH_MAGIC_64
constexpr std::size_t kHeaderSize = 32;         // mach_header_64
constexpr std::uint32_t kCodeSignatureCommand = 0x1d;
constexpr std::uint32_t kSuperBlobMagic = 0xfade0cc0;  // CSMAGIC_EMBEDDED_SIGNATURE
constexpr std::uint32_t kCodeDirectoryMagic = 0xfade0c02;
constexpr std::uint32_t kCodeDirectorySlot = 0;
constexpr std::size_t kCodeDirectoryHeader = 44;  // up to and with spare2
constexpr std::uint8_t kHashSha256 = 2;
constexpr std::uint8_t kSha256Size = 32;

// Does no bounds check: the caller must already hold four bytes from `at`. Going from the last
// byte to the first, cf fa ed fe gives 0xfeedfacf. The cast to unsigned char keeps bytes of 0x80
// and above from being sign-extended over the others.
std::uint32_t littleEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint8_t byteAt(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// Whether `length` bytes from `offset` lie within `size` bytes, without overflow.
bool within(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  // The first test must come first, since `size - offset` would wrap to a huge number for an
  // offset past the end. With offset 10, length 5 and size 12, only 2 bytes remain and the answer
  // is no.
  return offset <= size && length <= size - offset;
}

std::string n(std::uint64_t value) { return std::to_string(value); }

std::string bytes(std::uint64_t count) { return n(count) + (count == 1 ? " byte" : " bytes"); }

// A range of the file, the signature or a blob in it, read a piece at a
// time: what it declares is never read whole.
struct Region {
  // Held by reference, not owned: the source must outlive the region.
  const ByteSource& file;
  std::uint64_t start;
  std::uint64_t size;

  // `length` bytes at `at`, when they lie within the region and the file
  // gives them all.
  std::optional<std::string> read(std::uint64_t at, std::uint64_t length) const {
    // Tested before the read, so a declared length beyond the region never leads to an allocation
    // of that size.
    if (!within(at, length, size)) return std::nullopt;
    std::string piece = file.read(start + at, static_cast<std::size_t>(length));
    if (piece.size() != length) return std::nullopt;
    return piece;
  }
};

// The pages are read and hashed this many at a time: a launcher can be
// gigabytes.
constexpr std::uint32_t kPagesPerRead = 256;
// Bounds on what a signature may declare: far above what any signer writes.
constexpr std::uint32_t kMostBlobs = 1024;
// The terminating zero counts towards this, so the longest identifier accepted has 4095
// characters.
constexpr std::uint64_t kLongestIdentifier = 4096;
constexpr std::uint64_t kZerosPerRead = 1 << 20;
constexpr std::uint32_t kMostCommandBytes = 1 << 20;

// Checks the CodeDirectory `directory` against the file's bytes up to its
// code limit, and fills what it read into `signature`.
std::string checkCodeDirectory(const ByteSource& file, const Region& directory, CodeSignature& signature,
                               const std::function<bool()>& stop) {
  // Every fixed field read below lies within these 44 bytes, so this one check covers them all. A
  // directory declared as 40 bytes ends here.
  const std::optional<std::string> header = directory.read(0, kCodeDirectoryHeader);
  if (!header) return "CodeDirectory of " + bytes(directory.size);
  signature.flags = bigEndian32(*header, 12);
  const std::uint32_t hashOffset = bigEndian32(*header, 16);
  const std::uint32_t identOffset = bigEndian32(*header, 20);
  const std::uint32_t specialSlots = bigEndian32(*header, 24);
  const std::uint32_t codeSlots = bigEndian32(*header, 28);
  signature.codeLimit = bigEndian32(*header, 32);
  const std::uint8_t hashSize = byteAt(*header, 36);
  const std::uint8_t hashType = byteAt(*header, 37);
  const std::uint8_t pageShift = byteAt(*header, 39);

  if (hashType != kHashSha256) return "hash type " + n(hashType) + ", not SHA-256 (2)";
  if (hashSize != kSha256Size) return "hash size " + n(hashSize) + ", not 32";
  // 4 KiB (what Go writes) to 64 KiB pages; 0 would mean one page for all.
  if (pageShift < 12 || pageShift > 16) return "page size 2^" + n(pageShift) + ", not 4 to 64 KiB";
  signature.pageSize = 1u << pageShift;
  // The hashes must reach exactly to the signature: a lower limit would leave bytes before it that
  // no hash covers.
  if (signature.codeLimit != signature.dataOffset) {
    return "code limit " + n(signature.codeLimit) + " is not the signature's offset " + n(signature.dataOffset);
  }
  // Rounded up, so a partial last page counts: a limit of 8292 with 4096-byte pages gives 12387 /
  // 4096 = 3. The sum is taken in 64 bits because a limit near 4 GiB would wrap in 32.
  const std::uint64_t pages = (std::uint64_t{signature.codeLimit} + signature.pageSize - 1) / signature.pageSize;
  if (codeSlots != pages) return n(codeSlots) + " code slots for " + n(pages) + " pages";
  // Special slots (hashes of other blobs) sit before hashOffset; Go writes none.
  if (std::uint64_t{specialSlots} * hashSize > hashOffset ||
      !within(hashOffset, std::uint64_t{codeSlots} * hashSize, directory.size)) {
    return "hash slots outside the CodeDirectory";
  }
  if (identOffset >= directory.size) return "identifier outside the CodeDirectory";
  // Reads to the end of the directory at most, as the identifier's length is stored nowhere and
  // only its zero byte ends it.
  const std::optional<std::string> ident =
      directory.read(identOffset, std::min(kLongestIdentifier, directory.size - identOffset));
  const std::size_t identEnd = ident ? ident->find('\0') : std::string::npos;
  // No zero byte was found. A full 4096 bytes means the identifier is too long; fewer mean that
  // the directory ended first.
  if (identEnd == std::string::npos) {
    return ident && ident->size() == kLongestIdentifier ? "identifier longer than " + bytes(kLongestIdentifier)
                                                        : "identifier outside the CodeDirectory";
  }
  signature.identifier = ident->substr(0, identEnd);

  digest::Sha256 hasher;
  digest::Sha256Digest digest{};
  std::string block, hashes;
  for (std::uint32_t page = 0; page < codeSlots; ++page) {
    const std::uint64_t start = std::uint64_t{page} * signature.pageSize;
    // Where the page starts in the current block; zero means a new block is due. With 4096-byte
    // pages, page 300 is the 45th of the second block, at 44 * 4096 = 180224.
    const std::size_t inBlock = (page % kPagesPerRead) * std::size_t{signature.pageSize};
    if (inBlock == 0) {
      if (stop && stop()) {
        signature.stopped = true;
        return "stopped at page " + n(page);
      }
      // The last block ends at the code limit, not at a page boundary, so that no signature bytes
      // are hashed.
      const std::size_t wanted = static_cast<std::size_t>(
          std::min<std::uint64_t>(std::uint64_t{kPagesPerRead} * signature.pageSize, signature.codeLimit - start));
      file.readInto(start, wanted, block);
      // Hash slots are loaded for the same pages as the block: of 300 pages, the second block
      // takes 44.
      const std::uint32_t count = std::min(kPagesPerRead, codeSlots - page);
      std::optional<std::string> slots =
          directory.read(hashOffset + std::uint64_t{page} * hashSize, std::uint64_t{count} * hashSize);
      // A short block must end the check here, since the page slices below rely on its full
      // length.
      if (block.size() < wanted || !slots) return "the file could not be read at page " + n(page);
      hashes = std::move(*slots);
    }
    // A full page except for the last: with a limit of 8292, page 2 has 100 bytes, and its hash
    // covers just those, without padding.
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(signature.pageSize, signature.codeLimit - start));
    // Kept apart from a mismatch through hashProblem, so the caller can tell a hash that could not
    // be computed from a file that is wrong.
    if (!hasher.digest(std::string_view(block).substr(inBlock, length), digest)) {
      signature.hashProblem = hasher.problem();
      return "page " + n(page) + " could not be hashed: " + signature.hashProblem;
    }
    if (std::memcmp(digest.data(), hashes.data() + std::size_t{page % kPagesPerRead} * hashSize, hashSize) != 0) {
      return "page " + n(page) + " hash mismatch";
    }
    // Raised only after a match, so after a mismatch it equals the number of the failing page.
    signature.pagesChecked = page + 1;
  }
  return "";
}

// Checks the signature that LC_CODE_SIGNATURE points at: where it lies, its
// SuperBlob, and the CodeDirectory in it.
std::string checkSignature(const ByteSource& file, CodeSignature& signature, const std::function<bool()>& stop) {
  // Summed in 64 bits, as two 32-bit fields can exceed 4 GiB together. The two tests below then
  // require the signature to end exactly where the file does.
  const std::uint64_t end = std::uint64_t{signature.dataOffset} + signature.dataSize;
  if (end > file.size()) return "the signature runs " + bytes(end - file.size()) + " past the end of the file";
  if (end < file.size()) return bytes(file.size() - end) + " after the signature";
  const Region data{file, signature.dataOffset, signature.dataSize};
  const std::optional<std::string> head = data.read(0, 12);
  if (!head || bigEndian32(*head, 0) != kSuperBlobMagic) return "no SuperBlob at the signature's offset";
  const std::uint32_t length = bigEndian32(*head, 4);
  const std::uint32_t count = bigEndian32(*head, 8);
  // The index of 8-byte entries follows the 12-byte header and must fit in the SuperBlob's own
  // length, not just in the signature.
  if (length > data.size || !within(12, std::uint64_t{count} * 8, length)) {
    return "SuperBlob larger than the signature";
  }
  if (count > kMostBlobs) return n(count) + " blobs in the SuperBlob";
  // Go's linker reserves a little more than the blobs take and leaves it zero.
  for (std::uint64_t at = length; at < data.size; at += kZerosPerRead) {
    const std::optional<std::string> zeros = data.read(at, std::min(kZerosPerRead, data.size - at));
    if (!zeros) return "the file could not be read in the signature";
    if (zeros->find_first_not_of('\0') != std::string::npos) return "non-zero bytes after the SuperBlob";
  }

  // If this read fails the index stays empty, and the size test in the loop keeps the entries from
  // being read out of it.
  const std::string index = data.read(12, std::uint64_t{count} * 8).value_or("");
  // Narrower than `data`: blobs must lie within the SuperBlob's length, not in the padding after
  // it.
  const Region blobs{file, signature.dataOffset, length};
  std::optional<Region> directory;
  for (std::uint32_t i = 0; i < count && index.size() == std::size_t{count} * 8; ++i) {
    const std::uint32_t type = bigEndian32(index, 8 * std::size_t{i});
    const std::uint32_t offset = bigEndian32(index, 4 + 8 * std::size_t{i});
    // Blobs in other slots are passed over and their contents are not checked.
    if (type != kCodeDirectorySlot) continue;
    if (directory) return "two CodeDirectories";
    const std::optional<std::string> blob = blobs.read(offset, 8);
    if (!blob || bigEndian32(*blob, 0) != kCodeDirectoryMagic) return "bad CodeDirectory magic";
    const std::uint32_t size = bigEndian32(*blob, 4);
    if (!within(offset, size, length)) return "CodeDirectory outside the SuperBlob";
    // Entry offsets count from the start of the SuperBlob, so the signature's offset is added to
    // get a place in the file.
    directory.emplace(Region{file, std::uint64_t{signature.dataOffset} + offset, size});
  }
  if (!directory) return "no CodeDirectory";
  return checkCodeDirectory(file, *directory, signature, stop);
}

}  // namespace

// The temporary source lasts until the call returns, and the result keeps no view of it.
MachO checkMachO(std::string_view file) { return checkMachO(StringBytes(file)); }

MachO checkMachO(const ByteSource& source, const std::function<bool()>& stop) {
  MachO macho;
  const std::string header = source.read(0, kHeaderSize);
  const std::string_view file = header;
  if (file.size() < kHeaderSize || littleEndian32(file, 0) != kMagic64) {
    macho.error = "not a 64-bit little-endian Mach-O";
    return macho;
  }
  macho.cpuType = littleEndian32(file, 4);
  macho.fileType = littleEndian32(file, 12);
  const std::uint32_t commands = littleEndian32(file, 16);
  const std::uint32_t commandBytes = littleEndian32(file, 20);
  if (macho.cpuType != kCpuX86_64 && macho.cpuType != kCpuArm64) {
    macho.error = "CPU type " + formats::hexNumber(macho.cpuType) + " is neither x86-64 nor arm64";
    return macho;
  }
  if (!within(kHeaderSize, commandBytes, source.size())) {
    macho.error = "load commands past the end of the file";
    return macho;
  }
  // Comes before the read below, which takes the whole command area into memory at once.
  if (commandBytes > kMostCommandBytes) {
    macho.error = "load commands of " + bytes(commandBytes);
    return macho;
  }

  const std::string commandArea = source.read(kHeaderSize, commandBytes);
  const std::string_view area = commandArea;
  std::size_t at = 0;
  // The declared count can be up to 2^32 - 1, but each step must advance by at least 8 bytes
  // within the area, so 1 MiB allows at most 131072 steps.
  for (; macho.commands < commands; ++macho.commands) {
    // Zero when not even the 8 bytes of type and size fit, which the next test refuses. A short
    // read of the area ends here too.
    const std::uint32_t size = within(at, 8, area.size()) ? littleEndian32(area, at + 4) : 0;
    if (size < 8 || size % 8 != 0 || !within(at, size, area.size())) {
      macho.error = "load command " + n(macho.commands) + " is malformed";
      return macho;
    }
    if (littleEndian32(area, at) == kCodeSignatureCommand) {
      if (macho.signature || size != 16) {
        macho.error = macho.signature ? "two LC_CODE_SIGNATURE commands" : "LC_CODE_SIGNATURE of " + bytes(size);
        return macho;
      }
      macho.signature.emplace();
      macho.signature->dataOffset = littleEndian32(area, at + 8);
      macho.signature->dataSize = littleEndian32(area, at + 12);
    }
    at += size;
  }

  if (macho.signature) {
    macho.error = checkSignature(source, *macho.signature, stop);
  } else if (macho.cpuType == kCpuArm64) {
    // Apple silicon runs no arm64 code without a signature.
    macho.error = "no LC_CODE_SIGNATURE";
  }
  return macho;
}

}  // namespace tarvane
