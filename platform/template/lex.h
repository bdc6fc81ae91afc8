#pragma once

// The lexer of the template notation: text and actions between "{{" and
// "}}". Trim markers ("{{- " and " -}}") are dealt with here, so the parser
// never sees the white space they remove.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvane::tmpl {

enum class ItemType {
  Error,  // a lexing failure; the value is the message
  Eof,
  Text,        // plain text outside actions
  LeftDelim,   // "{{", with its trim marker if any
  RightDelim,  // "}}", with its trim marker if any
  Space,       // a run of white space inside an action
  Comment,     // "/* ... */"
  Dot,         // "."
  Field,       // ".Name"
  Identifier,  // a name such as printf
  String,      // a double-quoted string, quotes included
  RawString,   // a back-quoted string, quotes included
  Char,        // any other printable ASCII character inside an action
  // Keywords.
  Else,
  End,
  If,
  Range,
};

struct Item {
  ItemType type = ItemType::Eof;
  std::size_t pos = 0;  // byte offset in the input
  std::string value;
  int line = 1;  // line of the item's first byte
};

// How an item reads in a message: "EOF", "<if>", "\"foo\"" and so on.
std::string describe(const Item& item);

// Splits `input` into items, ending with Eof or with the first Error.
std::vector<Item> lex(std::string_view input);

}  // namespace tarvane::tmpl
