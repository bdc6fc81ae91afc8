#pragma once

#include <cstddef>
#include <string_view>

namespace tarvane::cli {

// The code point that begins `text` and the bytes it takes. A byte that does
// not begin a well-formed UTF-8 sequence counts as one code point of its own
// and decodes to `invalidRune`, as Go's utf8.DecodeRuneInString does.
inline constexpr char32_t invalidRune = 0xFFFD;

struct Rune {
  char32_t value;
  std::size_t width;
};

Rune decodeRune(std::string_view text);

// The number of code points in `text`, each invalid byte counting as one.
std::size_t runeCount(std::string_view text);

}  // namespace tarvane::cli
