#pragma once

// Pieces of the Go-syntax literals, exposed for tests.

#include <cstddef>
#include <string_view>

namespace tarvane::tmpl {

// Whether the Go literal writes `c` unescaped: U+0020..U+007E, U+00A1..U+00FF
// but U+00AD, and above that letters, marks, numbers, punctuation and
// symbols of Unicode 15.0.0.
bool isPrintable(char32_t c);

// The length of the well-formed UTF-8 sequence (RFC 3629) at the start of
// `bytes`, storing its code point in `c`; 0 when none starts there.
std::size_t decodeUtf8(std::string_view bytes, char32_t* c);

}  // namespace tarvane::tmpl
