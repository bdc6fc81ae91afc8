// SHA-256 against the examples of FIPS 180-4, one object after another
// for many inputs, an input in pieces of every size around a block's, and
// (on POSIX) at each length where the padding changes shape against
// coreutils' sha256sum.

#include "platform/digest/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifndef _WIN32
#include "testsupport/runner.h"
#endif

namespace tarvane::digest {
namespace {

std::string hex(const Sha256Digest& digest) {
  std::string text;
  char pair[3];
  for (unsigned char byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

TEST(Sha256Test, GivesTheStandardsDigests) {
  struct Case {
    std::string input;
    std::string digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrst"
       "u",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(sha256(c.input)), c.digest) << "input of " << c.input.size() << " bytes";
  // One object for all of them, as the signature check hashes page after page.
  Sha256 hasher;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      Sha256Digest digest{};
      ASSERT_TRUE(hasher.digest(c.input, digest));
      EXPECT_EQ(hex(digest), c.digest) << "input of " << c.input.size() << " bytes, round " << round;
    }
  }
}

// A file is hashed a piece at a time; a piece may end anywhere in a block.
// `begin` starts anew, also in the middle of an input.
TEST(Sha256Test, AnInputInPiecesGivesTheDigestOfTheWhole) {
  const std::string input(1000000, 'a');
  const std::string want = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
  Sha256 hasher;
  for (std::size_t piece : {1u, 55u, 63u, 64u, 65u, 4096u, 1u << 20}) {
    ASSERT_TRUE(hasher.begin());
    ASSERT_TRUE(hasher.update("an input left unfinished"));
    ASSERT_TRUE(hasher.begin());
    for (std::size_t at = 0; at < input.size(); at += piece) {
      ASSERT_TRUE(hasher.update(std::string_view(input).substr(at, piece)));
    }
    Sha256Digest digest{};
    ASSERT_TRUE(hasher.finish(digest));
    EXPECT_EQ(hex(digest), want) << "pieces of " << piece << " bytes";
    EXPECT_EQ(hasher.problem(), "");
  }
}

#ifndef _WIN32

// 55 bytes leave room for the length in the last block, 56 do not; 64 and
// 128 end on a block boundary.
TEST(Sha256Test, AgreesWithSha256sumWhereThePaddingChangesShape) {
  for (std::size_t size : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u, 4096u}) {
    std::string input;
    for (std::size_t i = 0; i < size; ++i) input += static_cast<char>(i * 7 + 3);
    testing::RunOptions options;
    options.input = input;
    testing::RunResult sum = testing::runProgram({"sha256sum"}, options);
    ASSERT_EQ(sum.status, 0) << sum.err;
    EXPECT_EQ(hex(sha256(input)), sum.out.substr(0, 64)) << size << " bytes";
  }
}

#endif

}  // namespace
}  // namespace tarvane::digest
