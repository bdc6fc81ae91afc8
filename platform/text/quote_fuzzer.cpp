// Property: for any bytes, no crash or hang, and quote() is a Go
// interpreted string literal (valid UTF-8, no raw control character) that
// decodes back to exactly those bytes, by the decoder below and by the
// program's own unquote(); listLiteral() of a list is the
// literals of its elements in order, each decoding back to its element. The
// decoder below follows the Go language rules for interpreted string
// literals and shares no code with the engine.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/template/template.h"
#include "platform/text/go_quote.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUtf8(std::string& out, std::uint32_t rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

// Decodes one Go interpreted string literal starting at `text[pos]`; on
// success leaves `pos` after its closing quote.
std::optional<std::string> decodeGoString(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || text[pos] != '"') return std::nullopt;
  ++pos;
  std::string out;
  while (pos < text.size()) {
    char c = text[pos++];
    if (c == '"') return out;
    if (c == '\n') return std::nullopt;  // not allowed unescaped
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos >= text.size()) return std::nullopt;
    char e = text[pos++];
    int digits = 0;
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x': digits = 2; break;
      case 'u': digits = 4; break;
      case 'U': digits = 8; break;
      default: return std::nullopt;
    }
    if (digits == 0) continue;
    if (pos + static_cast<std::size_t>(digits) > text.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < digits; ++i) {
      int h = hexValue(text[pos++]);
      if (h < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint32_t>(h);
    }
    if (e == 'x') {
      out += static_cast<char>(value);
    } else {
      if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
      appendUtf8(out, value);
    }
  }
  return std::nullopt;
}

// Go source must be well-formed UTF-8 and a string literal may hold no raw
// control character.
bool validSourceText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return false;
    if (b < 0x80) {
      ++i;
      continue;
    }
    int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (length == 0 || b > 0xF4 || i + static_cast<std::size_t>(length) > text.size()) return false;
    std::uint32_t rune = b & (0xFFu >> (length + 1));
    for (int k = 1; k < length; ++k) {
      auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      rune = (rune << 6) | (c & 0x3Fu);
    }
    if ((length == 3 && rune < 0x800) || (length == 4 && (rune < 0x10000 || rune > 0x10FFFF)) ||
        (rune >= 0xD800 && rune <= 0xDFFF)) {
      return false;
    }
    i += static_cast<std::size_t>(length);
  }
  return true;
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  std::string literal = tarvane::text::quote(input);
  std::size_t pos = 0;
  std::optional<std::string> decoded = decodeGoString(literal, pos);
  require(decoded.has_value() && pos == literal.size() && *decoded == input);
  require(validSourceText(literal));
  std::string back;
  require(tarvane::text::unquote(literal, &back) && back == input);

  // Split the input at NUL bytes into a list and check the list literal.
  tarvane::TextList list = tarvane::TextList::of({});
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      list.append(std::string(input.substr(start, i - start)));
      start = i + 1;
    }
  }
  std::string listText = tarvane::tmpl::listLiteral(list);
  std::string_view head = "[]string{";
  require(listText.compare(0, head.size(), head) == 0 && listText.back() == '}');
  pos = head.size();
  for (std::size_t i = 0; i < list.items().size(); ++i) {
    if (i > 0) {
      require(listText.compare(pos, 2, ", ") == 0);
      pos += 2;
    }
    std::optional<std::string> element = decodeGoString(listText, pos);
    require(element.has_value() && *element == list.items()[i]);
  }
  require(pos + 1 == listText.size());
  return 0;
}
