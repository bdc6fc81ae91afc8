// The Go literals that printf "%#v" writes, and the unquoting of the
// string literals a template holds.

#include "platform/template/go_literal.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/template/parse.h"
#include "platform/template/template.h"

namespace tarvane::tmpl {
namespace {

// Both ends belong to the range.
struct Range {
  char32_t low;
  char32_t high;
};

// The binary search in isPrintable needs these sorted by low and without overlaps. Code points up
// to 0xff never reach the table.
constexpr Range kPrintableRanges[] = {
#include "platform/template/printable_table.inc"
};

bool isContinuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

void appendHex(std::string& out, const char* format, unsigned long value) {
  // The longest escape is \U with eight digits, 10 characters and a NUL, so 16 bytes are enough.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

// Does no checking of its own: unquote turns away surrogates and values above 0x10ffff first.
// U+00FC, for example, becomes the bytes c3 bc.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

void appendEscaped(std::string& out, char32_t c, std::string_view bytes) {
  // These two are printable, so they must be caught before the test below, which would copy them
  // unescaped.
  switch (c) {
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
  // Stops with *i at the first character that does not fit, or at the end of the text. "41" in
  // base 16 gives 4 * 16 + 1 = 65.
  for (int k = 0; k < count; ++k, ++*i) {
    int digit = *i < s.size() ? hexDigit(s[*i]) : -1;
    if (digit < 0 || digit >= base) return false;
    *value = *value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
  }
  return true;
}

}  // namespace

bool isPrintable(char32_t c) {
  // Leaves out the control characters, the no-break space 0xa0 and the soft hyphen 0xad.
  if (c <= 0xff) return (c >= 0x20 && c <= 0x7e) || (c >= 0xa1 && c != 0xad);
  // This finds the first range that starts after c, so only the one before it can hold c. When
  // there is none before it, c lies below the whole table.
  auto it = std::upper_bound(std::begin(kPrintableRanges), std::end(kPrintableRanges), c,
                             [](char32_t value, const Range& range) { return value < range.low; });
  return it != std::begin(kPrintableRanges) && c <= std::prev(it)->high;
}

// Gives the number of bytes used, or 0 for empty or malformed input, in which case *c is left as
// it was.
std::size_t decodeUtf8(std::string_view bytes, char32_t* c) {
  if (bytes.empty()) return 0;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) {
    *c = lead;
    return 1;
  }
  // The length for each lead byte, and the range of the second byte that
  // leaves out overlong forms, surrogates and code points above U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  // The size is checked first, since byte(1) would otherwise read past the end of a cut-off
  // sequence.
  if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
  // The mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4. For e2 82
  // ac the value goes 0x2, 0x82, 0x20ac.
  auto value = static_cast<char32_t>(lead & (0x7f >> length));
  for (std::size_t i = 1; i < length; ++i) {
    if (!isContinuation(byte(i))) return 0;
    value = (value << 6) | (byte(i) & 0x3f);
  }
  *c = value;
  return length;
}

std::string quotedLiteral(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    std::size_t length = decodeUtf8(text.substr(i), &c);
    if (length == 0) {
      // No well-formed sequence starts here: escape this one byte.
      appendHex(out, "\\x%02lx", static_cast<unsigned char>(text[i]));
      // Moving on by one byte only lets a good sequence right after a bad byte still be decoded.
      ++i;
      continue;
    }
    appendEscaped(out, c, text.substr(i, length));
    i += length;
  }
  return out + "\"";
}

std::string listLiteral(const TextList& list) {
  // An absent list and a present but empty one differ: the latter gives []string{}.
  if (!list.present()) return "[]string(nil)";
  std::string out = "[]string{";
  for (std::size_t i = 0; i < list.items().size(); ++i) {
    if (i > 0) out += ", ";
    out += quotedLiteral(list.items()[i]);
  }
  return out + "}";
}

// On failure *text may already be cleared or partly filled, so it means something only when the
// result is true.
bool unquote(std::string_view quoted, std::string* text) {
  // The size check keeps a lone quote from serving as both its own ends.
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
        if (value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return false;
        appendUtf8(*text, static_cast<char32_t>(value));
        break;
      default:
        // The first octal digit was already taken as kind, so step back and read all three. \101
        // gives 64 + 0 + 1 = 65, and \400 is 256 and refused. Any other character is no octal
        // digit, so unknown escapes fail here too.
        --i;
        if (!readNumber(body, &i, 3, 8, &value) || value > 0xff) return false;
        *text += static_cast<char>(value);
        break;
    }
  }
  return true;
}

}  // namespace tarvane::tmpl
