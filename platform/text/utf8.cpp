/*
 * Converts between UTF-8 bytes and code points. The lead byte settles how long a sequence must be
 * and which second bytes it allows, and the payload bits are gathered after that. Counting steps
 * through the text with the same decoder, so both split a broken sequence alike.
 */
#include "platform/text/utf8.h"

namespace tarvane::text {

namespace {

bool continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return byte >= low && byte <= high;
}

}  // namespace

Rune decodeRune(std::string_view text) {
  if (text.empty()) return {invalidRune, 0};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  // The width for each lead byte, and the range of the second byte that
  // leaves out overlong forms, surrogates and code points above U+10FFFF.
  std::size_t width = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {invalidRune, 1};
  }
  // The length test comes first, so that neither this line nor the loop below reads past the end
  // of the text.
  if (text.size() < width || !continuation(byte(1), low, high)) return {invalidRune, 1};
  // Keeps the payload bits of the lead byte: for E2 82 AC the mask is 0xFF >> 4 = 0x0F, which
  // leaves 2; the next two bytes make it 0x82, then 0x20AC.
  char32_t value = lead & (0xFF >> (width + 1));
  value = (value << 6) | (byte(1) & 0x3F);
  for (std::size_t i = 2; i < width; ++i) {
    if (!continuation(byte(i))) return {invalidRune, 1};
    value = (value << 6) | (byte(i) & 0x3F);
  }
  return {value, width};
}

std::size_t runeCount(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    // The width is at least 1 while text remains, so the loop ends.
    text.remove_prefix(decodeRune(text).width);
    ++count;
  }
  return count;
}

void appendRune(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace tarvane::text
