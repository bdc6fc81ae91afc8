/*
 * Checks the decoder against a table of whole and broken sequences, the counter against short
 * strings, and the encoder by decoding what it wrote. The broken inputs pin down one rule from two
 * sides: a failed sequence gives up a single byte, and decoding resumes at the very next one.
 */
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvane::text {
namespace {

TEST(DecodeRune, WellFormedSequencesAndEachBrokenByteAlone) {
  struct Case {
    const char* what;
    std::string bytes;
    char32_t value;
    std::size_t width;
  };
  const Case cases[] = {
      {"empty", "", invalidRune, 0},
      {"ASCII", "a", 'a', 1},
      {"two bytes", "\xc3\xa9", 0xE9, 2},
      {"three bytes", "\xe2\x82\xac", 0x20AC, 3},
      {"four bytes", "\xf0\x9f\x98\x80", 0x1F600, 4},
      {"an encoded U+FFFD is well-formed", "\xef\xbf\xbd", 0xFFFD, 3},
      {"highest code point", "\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"stray continuation byte", "\x80", invalidRune, 1},
      {"byte FF", "\xff", invalidRune, 1},
      {"cut short", "\xe2\x82", invalidRune, 1},
      {"overlong two bytes", "\xc0\xaf", invalidRune, 1},
      {"overlong three bytes", "\xe0\x80\xaf", invalidRune, 1},
      {"surrogate half", "\xed\xa0\x80", invalidRune, 1},
      {"above U+10FFFF", "\xf4\x90\x80\x80", invalidRune, 1},
      {"bad third byte", "\xe2\x82x", invalidRune, 1},
  };
  for (const Case& c : cases) {
    const Rune rune = decodeRune(c.bytes);
    EXPECT_EQ(rune.value, c.value) << c.what;
    EXPECT_EQ(rune.width, c.width) << c.what;
    // The value alone does not tell an error: the empty text and an encoded U+FFFD give
    // invalidRune too, with widths 0 and 3.
    EXPECT_EQ(isInvalid(rune), c.value == invalidRune && c.width == 1) << c.what;
  }
}

TEST(RuneCount, CountsCodePointsAndStrayBytes) {
  EXPECT_EQ(runeCount(""), 0u);
  EXPECT_EQ(runeCount("abc"), 3u);
  EXPECT_EQ(runeCount("\xc3\xa9t\xc3\xa9"), 3u);  // "été"
  EXPECT_EQ(runeCount("\xe2\x82\xac"), 1u);       // euro sign
  EXPECT_EQ(runeCount("\xf0\x9f\x90\xb3"), 1u);   // four bytes
  EXPECT_EQ(runeCount("\xff\x80"), 2u);           // stray bytes
  EXPECT_EQ(runeCount("\xe2\x82"), 2u);           // cut short
  // ED allows a second byte up to 9F, so A0 fails it; ED counts alone, then A0 and 80 as strays.
  EXPECT_EQ(runeCount("\xed\xa0\x80"), 3u);       // surrogate half
  EXPECT_EQ(runeCount("\xc0\xaf"), 2u);           // overlong
}

TEST(AppendRune, EncodesWhatDecodeRuneReads) {
  // The lowest and highest code points of the two-, three- and four-byte forms, and the last of
  // the one-byte form, where a wrong bound would show.
  for (char32_t c : {U'a', U'\x7f', U'\x80', U'\x7ff', U'\x800', U'\xffff', U'\x10000', U'\x10ffff'}) {
    std::string bytes;
    appendRune(bytes, c);
    const Rune rune = decodeRune(bytes);
    EXPECT_EQ(rune.value, c);
    EXPECT_EQ(rune.width, bytes.size());
  }
}

}  // namespace
}  // namespace tarvane::text
