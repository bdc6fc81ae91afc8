#pragma once

// UTF-8 as Go's unicode/utf8 package reads and writes it: the one decoder
// of the program, shared by the option parser's screens and messages and the
// template engine's Go literals.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvane::text {

// What a byte that begins no well-formed sequence decodes to.
inline constexpr char32_t invalidRune = 0xFFFD;

struct Rune {
  char32_t value;
  std::size_t width;  // bytes taken; 0 only for empty text
};

// The code point that begins `text`, decoded as well-formed UTF-8 by RFC 3629
// (no overlong forms, no surrogates, nothing above U+10FFFF). A byte that
// begins no well-formed sequence, a cut-short one included, decodes to
// {invalidRune, 1}, as Go's utf8.DecodeRuneInString does.
Rune decodeRune(std::string_view text);

// Whether `rune` stands for a byte that begins no well-formed sequence (an
// encoded U+FFFD is three bytes wide and well-formed).
inline bool isInvalid(Rune rune) { return rune.value == invalidRune && rune.width == 1; }

// The number of code points in `text`, each invalid byte counting as one.
std::size_t runeCount(std::string_view text);

// Appends the UTF-8 encoding of `c` (a code point up to U+10FFFF).
void appendRune(std::string& out, char32_t c);

}  // namespace tarvane::text
