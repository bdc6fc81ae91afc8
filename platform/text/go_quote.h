#pragma once

// Go's quoted string literals, as strconv.Quote writes them and the Go
// compiler reads them: the one quoting routine of the program, used by the
// option parser's messages, the template engine's printf "%#v" and string
// arguments, and the generator's messages.

#include <string>
#include <string_view>

namespace tarvane::text {

// Whether a quoted literal writes `c` unescaped: U+0020..U+007E,
// U+00A1..U+00FF but U+00AD, and above that letters, marks, numbers,
// punctuation and symbols of Unicode 15.0.0.
bool isPrintable(char32_t c);

// A double-quoted interpreted string literal denoting exactly the bytes of
// `text`: backslash escapes for a quote, a backslash and every character that
// is not printable, and \xNN for each byte that begins no well-formed UTF-8
// sequence.
std::string quote(std::string_view text);

// The bytes denoted by a Go string literal, double- or back-quoted; false
// when `quoted` is not a valid one.
bool unquote(std::string_view quoted, std::string* text);

}  // namespace tarvane::text
