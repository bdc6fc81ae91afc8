// The Mach-O check on a small signed program laid out here as Go's linker
// lays out a darwin/arm64 one, and on copies of it each broken in one place:
// every way the check can fail names what it found. The check on real
// launchers is in tests/darwin_signature_test.cpp.

#include "cmd/generator/formats/code_signature.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/digest/sha256.h"
#include "testsupport/skip.h"

namespace tarvane::testing {
namespace {

void putLittleEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// Three pages of code, the last one partial, then the signature.
constexpr std::uint32_t kCodeLimit = 2 * 4096 + 100;
constexpr std::size_t kSuperBlob = kCodeLimit;
constexpr std::size_t kDirectory = kSuperBlob + 20;  // after the SuperBlob's header and its one index entry
constexpr std::size_t kHashes = 56;                  // within the CodeDirectory
constexpr std::size_t kPadding = 8;                  // zeros inside datasize, after the SuperBlob

// The header, one LC_CODE_SIGNATURE, the code, and a SuperBlob holding one
// CodeDirectory (version 0x20100, identifier "t") with a SHA-256 hash for
// each 4 KiB page.
std::string signedProgram() {
  const std::uint32_t directoryLength = kHashes + 3 * 32;
  const std::uint32_t superBlobLength = 20 + directoryLength;
  std::string file(kCodeLimit + superBlobLength + kPadding, '\0');
  for (std::size_t at = 48; at < kCodeLimit; ++at) file[at] = static_cast<char>(at * 31 + 7);
  const std::uint32_t header[] = {0xfeedfacf, kCpuArm64, 0, kMachExecutable, 1, 16, 0, 0};
  for (std::size_t i = 0; i < 8; ++i) putLittleEndian(file, 4 * i, header[i]);
  const std::uint32_t command[] = {0x1d, 16, kCodeLimit, superBlobLength + kPadding};
  for (std::size_t i = 0; i < 4; ++i) putLittleEndian(file, 32 + 4 * i, command[i]);

  const std::uint32_t superBlob[] = {0xfade0cc0, superBlobLength, 1, 0, 20};
  for (std::size_t i = 0; i < 5; ++i) putBigEndian(file, kSuperBlob + 4 * i, superBlob[i]);
  // magic, length, version, flags, hashOffset, identOffset, nSpecialSlots,
  // nCodeSlots, codeLimit; then hashSize 32, hashType 2, platform 0, pageSize 2^12.
  const std::uint32_t directory[] = {
      0xfade0c02, directoryLength, 0x20100, kSignedAdHoc | kSignedByLinker, kHashes, 48, 0, 3, kCodeLimit, 0x2002000c};
  for (std::size_t i = 0; i < 10; ++i) putBigEndian(file, kDirectory + 4 * i, directory[i]);
  file[kDirectory + 48] = 't';
  for (std::size_t page = 0; page < 3; ++page) {
    const digest::Sha256Digest digest = digest::sha256(
        std::string_view(file).substr(page * 4096, std::min<std::size_t>(4096, kCodeLimit - page * 4096)));
    file.replace(kDirectory + kHashes + 32 * page, 32, reinterpret_cast<const char*>(digest.data()), 32);
  }
  return file;
}

TEST(MachOTest, ReadsAndVerifiesAProgramSignedAsGoSignsIt) {
  const std::string file = signedProgram();

  const MachO macho = checkMachO(file);

  EXPECT_EQ(macho.error, "");
  EXPECT_EQ(macho.cpuType, kCpuArm64);
  EXPECT_EQ(macho.fileType, kMachExecutable);
  EXPECT_EQ(macho.commands, 1u);
  ASSERT_TRUE(macho.signature);
  EXPECT_EQ(macho.signature->dataOffset, kCodeLimit);
  EXPECT_EQ(macho.signature->dataSize, file.size() - kCodeLimit);
  EXPECT_EQ(macho.signature->flags, kSignedAdHoc | kSignedByLinker);
  EXPECT_EQ(macho.signature->codeLimit, kCodeLimit);
  EXPECT_EQ(macho.signature->pageSize, 4096u);
  EXPECT_EQ(macho.signature->pagesChecked, 3u);
  EXPECT_EQ(macho.signature->identifier, "t");

  // An interrupt, which `stop` reports, ends the check before its next block
  // of pages.
  int asked = 0;
  const MachO stopped = checkMachO(StringBytes(file), [&] { return ++asked > 0; });
  EXPECT_EQ(stopped.error, "stopped at page 0");
  ASSERT_TRUE(stopped.signature);
  EXPECT_TRUE(stopped.signature->stopped);
  EXPECT_EQ(asked, 1);
}

TEST(MachOTest, NamesWhatIsWrongWithABrokenCopy) {
  struct Case {
    std::string name;
    std::function<void(std::string&)> change;
    std::string error;
  };
  const auto flip = [](std::size_t at) { return [at](std::string& file) { file[at] = static_cast<char>(~file[at]); }; };
  const auto little = [](std::size_t at, std::uint32_t value) {
    return [at, value](std::string& file) { putLittleEndian(file, at, value); };
  };
  const auto big = [](std::size_t at, std::uint32_t value) {
    return [at, value](std::string& file) { putBigEndian(file, at, value); };
  };
  const Case cases[] = {
      {"a byte of the second page", flip(4096 + 10), "page 1 hash mismatch"},
      {"the last byte of the code, in the partial page", flip(kCodeLimit - 1), "page 2 hash mismatch"},
      {"the header's reserved word", flip(28), "page 0 hash mismatch"},
      {"a byte of a page hash", flip(kDirectory + kHashes + 32), "page 1 hash mismatch"},
      {"bytes appended", [](std::string& file) { file += "tail"; }, "4 bytes after the signature"},
      {"the last byte cut", [](std::string& file) { file.pop_back(); },
       "the signature runs 1 byte past the end of the file"},
      {"a byte of the padding", flip(kDirectory + kHashes + 3 * 32), "non-zero bytes after the SuperBlob"},
      {"32-bit magic", little(0, 0xfeedface), "not a 64-bit little-endian Mach-O"},
      {"a CPU for 32-bit Intel", little(4, 7), "CPU type 0x7 is neither x86-64 nor arm64"},
      {"load commands longer than the file", little(20, 1 << 30), "load commands past the end of the file"},
      {"a command size not a multiple of 8", little(36, 12), "load command 0 is malformed"},
      {"the signature command's type changed", little(32, 0x26), "no LC_CODE_SIGNATURE"},
      {"a SuperBlob magic of another blob", big(kSuperBlob, 0xfade0c01), "no SuperBlob at the signature's offset"},
      {"a SuperBlob longer than the signature", big(kSuperBlob + 4, 1 << 20), "SuperBlob larger than the signature"},
      {"no index entry", big(kSuperBlob + 8, 0), "no CodeDirectory"},
      {"an index entry that is not slot 0", big(kSuperBlob + 12, 2), "no CodeDirectory"},
      {"a CodeDirectory magic of another blob", big(kDirectory, 0xfade0c01), "bad CodeDirectory magic"},
      {"a CodeDirectory longer than the SuperBlob", big(kDirectory + 4, 4096), "CodeDirectory outside the SuperBlob"},
      {"a CodeDirectory too short for its fields", big(kDirectory + 4, 40), "CodeDirectory of 40 bytes"},
      {"SHA-1 hashes", [](std::string& file) { file[kDirectory + 37] = 1; }, "hash type 1, not SHA-256 (2)"},
      {"hashes of 20 bytes", [](std::string& file) { file[kDirectory + 36] = 20; }, "hash size 20, not 32"},
      {"2 KiB pages", [](std::string& file) { file[kDirectory + 39] = 11; }, "page size 2^11, not 4 to 64 KiB"},
      {"a code limit before the signature", big(kDirectory + 32, kCodeLimit - 1),
       "code limit 8291 is not the signature's offset 8292"},
      {"a code slot too few", big(kDirectory + 28, 2), "2 code slots for 3 pages"},
      {"hash slots past the CodeDirectory", big(kDirectory + 16, 100), "hash slots outside the CodeDirectory"},
      {"an identifier past the CodeDirectory", big(kDirectory + 20, 1000), "identifier outside the CodeDirectory"},
  };
  for (const Case& c : cases) {
    std::string file = signedProgram();
    c.change(file);
    EXPECT_EQ(checkMachO(file).error, c.error) << c.name;
  }
}

// A launcher of 4 GiB that is all signature: the SuperBlob, and the
// CodeDirectory in it, declare nearly all of it, and zeros fill the rest.
// Only its first bytes are stored; the rest reads as zeros.
class HugeSignature final : public ByteSource {
 public:
  explicit HugeSignature(std::uint32_t superBlobLength) {
    constexpr std::uint32_t kAt = 4096;  // the code is one page, the signature starts after it
    const std::uint32_t dataSize = 0xffffffffu - kAt;
    head_.assign(kAt + 20 + kHashes + 32, '\0');
    const std::uint32_t header[] = {0xfeedfacf, kCpuArm64, 0, kMachExecutable, 1, 16, 0, 0};
    for (std::size_t i = 0; i < 8; ++i) putLittleEndian(head_, 4 * i, header[i]);
    const std::uint32_t command[] = {0x1d, 16, kAt, dataSize};
    for (std::size_t i = 0; i < 4; ++i) putLittleEndian(head_, 32 + 4 * i, command[i]);
    const std::uint32_t superBlob[] = {0xfade0cc0, superBlobLength, 1, 0, 20};
    for (std::size_t i = 0; i < 5; ++i) putBigEndian(head_, kAt + 4 * i, superBlob[i]);
    const std::uint32_t directory[] = {
        0xfade0c02, superBlobLength - 20, 0x20100, kSignedAdHoc | kSignedByLinker, kHashes, 48, 0, 1, kAt, 0x2002000c};
    for (std::size_t i = 0; i < 10; ++i) putBigEndian(head_, kAt + 20 + 4 * i, directory[i]);
    head_[kAt + 20 + 48] = 't';
    const digest::Sha256Digest page = digest::sha256(std::string_view(head_).substr(0, kAt));
    head_.replace(kAt + 20 + kHashes, 32, reinterpret_cast<const char*>(page.data()), 32);
    size_ = std::uint64_t{kAt} + dataSize;
  }
  std::uint64_t size() const override { return size_; }
  std::string read(std::uint64_t offset, std::size_t length) const override {
    if (offset >= size_) return {};
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset)), '\0');
    if (offset < head_.size()) {
      const std::size_t stored = static_cast<std::size_t>(offset);
      bytes.replace(0, std::min(bytes.size(), head_.size() - stored), head_, stored, bytes.size());
    }
    return bytes;
  }

 private:
  std::string head_;
  std::uint64_t size_ = 0;
};

// Whatever the file declares, the check reads it in bounded blocks: in an
// address space of 512 MiB it checks a signature that declares 4 GiB.
TEST(MachOTest, ASignatureThatDeclares4GiBIsReadInBoundedBlocks) {
#ifdef TARVANE_SANITIZED
  SKIP_NOT_FOR_THIS_HOST("the sanitizers' runtime reserves more address space than the bound");
#endif
  struct Case {
    const char* label;
    std::uint32_t superBlobLength;
    std::string error;
  } cases[] = {
      {"a CodeDirectory of 4 GiB", 0xffffffffu - 4096, ""},
      {"4 GiB of zeros after a small SuperBlob", 20 + kHashes + 32, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const HugeSignature file(c.superBlobLength);
    // In the child: 0 when the check ends as it should within the bound.
    const auto checkWithinTheBound = [&] {
      rlimit bound{};
      bound.rlim_cur = bound.rlim_max = 512u << 20;
      if (setrlimit(RLIMIT_AS, &bound) != 0) return 3;
      const MachO macho = checkMachO(file);
      return macho.error == c.error && macho.signature && macho.signature->pagesChecked == 1 ? 0 : 1;
    };
    EXPECT_EXIT(std::_Exit(checkWithinTheBound()), ::testing::ExitedWithCode(0), "");
  }
}

// Intel Macs run x86-64 code without a signature; Apple silicon runs no
// arm64 code without one.
TEST(MachOTest, AnUnsignedProgramPassesOnlyForX86_64) {
  std::string file = signedProgram();
  putLittleEndian(file, 32, 0x26);  // LC_FUNCTION_STARTS in place of LC_CODE_SIGNATURE
  putLittleEndian(file, 4, kCpuX86_64);

  const MachO macho = checkMachO(file);

  EXPECT_EQ(macho.error, "");
  EXPECT_EQ(macho.cpuType, kCpuX86_64);
  EXPECT_FALSE(macho.signature);
}

}  // namespace
}  // namespace tarvane::testing
