// Go's quoted string literals: writing them as strconv.Quote does, and
// reading them back as the Go compiler does.

#include "platform/text/go_quote.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/text/utf8.h"

namespace tarvane::text {
namespace {

// Both ends belong to the range.
struct Range {
  char32_t low;
  char32_t high;
};

// Must be sorted by `low` without overlaps, because isPrintable() searches it by halves.
constexpr Range kPrintableRanges[] = {
#include "platform/text/printable_table.inc"
};

// `format` must give at most 15 characters, as snprintf cuts off the rest; the longest one used
// here, \U with eight digits, takes 10.
void appendHex(std::string& out, const char* format, unsigned long value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

void appendEscaped(std::string& out, char32_t c, std::string_view bytes) {
  switch (c) {
    // Tested before isPrintable(), because both characters are printable and would otherwise be
    // copied bare.
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  if (isPrintable(c)) {
    out += bytes;
    return;
  }
  switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (c < 0x20 || c == 0x7f) {
    appendHex(out, "\\x%02lx", c);
  } else if (c < 0x10000) {
    appendHex(out, "\\u%04lx", c);
  } else {
    appendHex(out, "\\U%08lx", c);
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `count` digits of `base` at `s[*i]`.
bool readNumber(std::string_view s, std::size_t* i, int count, int base, unsigned long* value) {
  *value = 0;
  // `*i` moves past accepted digits only, and running out of text counts as a bad digit.
  for (int k = 0; k < count; ++k, ++*i) {
    int digit = *i < s.size() ? hexDigit(s[*i]) : -1;
    // hexDigit() also serves octal: with base 8 this refuses 8, 9 and the letters.
    if (digit < 0 || digit >= base) return false;
    *value = *value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
  }
  return true;
}

}  // namespace

bool isPrintable(char32_t c) {
  if (c <= 0xff) return (c >= 0x20 && c <= 0x7e) || (c >= 0xa1 && c != 0xad);
  // Finds the first range that starts above `c`; just the one before it can hold `c`. With ranges
  // 10-20 and 30-40, 25 finds 30-40, steps back to 10-20 and fails, as 25 is above 20.
  auto it = std::upper_bound(std::begin(kPrintableRanges), std::end(kPrintableRanges), c,
                             [](char32_t value, const Range& range) { return value < range.low; });
  return it != std::begin(kPrintableRanges) && c <= std::prev(it)->high;
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const Rune rune = decodeRune(text);
    if (isInvalid(rune)) {
      // No well-formed sequence starts here: escape this one byte.
      appendHex(out, "\\x%02lx", static_cast<unsigned char>(text[0]));
    } else {
      appendEscaped(out, rune.value, text.substr(0, rune.width));
    }
    // An invalid sequence must have width 1 to match the one byte escaped above; E2 82 thus takes
    // two rounds and gives \xe2\x82.
    text.remove_prefix(rune.width);
  }
  return out + "\"";
}

// On false `*text` may hold a partial result. `quoted` must not point into `*text`, which is
// cleared before the body is read.
bool unquote(std::string_view quoted, std::string* text) {
  // The size check comes first: a lone quote would otherwise count as its own closing quote.
  if (quoted.size() < 2 || quoted.front() != quoted.back()) return false;
  std::string_view body = quoted.substr(1, quoted.size() - 2);
  text->clear();
  if (quoted.front() == '`') {
    if (body.find('`') != std::string_view::npos) return false;
    // Carriage returns are dropped from raw strings.
    std::copy_if(body.begin(), body.end(), std::back_inserter(*text), [](char ch) { return ch != '\r'; });
    return true;
  }
  if (quoted.front() != '"') return false;
  for (std::size_t i = 0; i < body.size();) {
    char ch = body[i++];
    if (ch == '"' || ch == '\n') return false;
    if (ch != '\\') {
      *text += ch;
      continue;
    }
    if (i >= body.size()) return false;
    char kind = body[i++];
    unsigned long value = 0;
    switch (kind) {
      case 'a': *text += '\a'; break;
      case 'b': *text += '\b'; break;
      case 'f': *text += '\f'; break;
      case 'n': *text += '\n'; break;
      case 'r': *text += '\r'; break;
      case 't': *text += '\t'; break;
      case 'v': *text += '\v'; break;
      case '\\': *text += '\\'; break;
      case '"': *text += '"'; break;
      case 'x':
        if (!readNumber(body, &i, 2, 16, &value)) return false;
        *text += static_cast<char>(value);
        break;
      case 'u':
      case 'U':
        if (!readNumber(body, &i, kind == 'u' ? 4 : 8, 16, &value)) return false;
        // Surrogates and values above U+10FFFF are not characters, so no escape may name them.
        if (value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return false;
        appendRune(*text, static_cast<char32_t>(value));
        break;
      default:
        // Octal has no letter after the backslash, so `kind` is already the first digit and is
        // read again. \101 gives 65, an A; \400 gives 256 and is refused. An unknown escape such
        // as \q fails here too, as q is no digit.
        --i;
        if (!readNumber(body, &i, 3, 8, &value) || value > 0xff) return false;
        *text += static_cast<char>(value);
        break;
    }
  }
  return true;
}

}  // namespace tarvane::text
