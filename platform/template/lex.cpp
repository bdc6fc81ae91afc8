/*
 * Cuts template source into a flat run of items with a state machine: a state function scans from
 * the current position, emits or drops bytes, and returns the next state, until one returns a null
 * function after Eof or an Error. Control swings between plain text and the inside of an action.
 * Trim markers and the blanks they remove are dropped on the way, yet their newlines still count
 * for line numbers. The states share one Lexer, and the items own copies of their text, so they
 * outlive the input.
 */
#include "platform/template/lex.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/template/template.h"
#include "platform/text/go_quote.h"

namespace tarvane::tmpl {
namespace {

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";
constexpr std::string_view kLeftComment = "/*";
constexpr std::string_view kRightComment = "*/";
constexpr std::size_t kTrimMarkerLength = 2;  // "- " or " -"

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isAlphaNumeric(char c) { return isLetter(c) || (c >= '0' && c <= '9'); }

// "{{- " trims the text before the action; "-" must be followed by white
// space so that "{{-3}}" stays a number in the notation this follows.
bool hasLeftTrimMarker(std::string_view s) { return s.size() >= 2 && s[0] == '-' && isSpace(s[1]); }
bool hasRightTrimMarker(std::string_view s) { return s.size() >= 2 && isSpace(s[0]) && s[1] == '-'; }

std::size_t leadingSpace(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && isSpace(s[n])) ++n;
  return n;
}

std::size_t trailingSpace(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && isSpace(s[s.size() - 1 - n])) ++n;
  return n;
}

std::string describeByte(char c) {
  char buffer[16];
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) {
    std::snprintf(buffer, sizeof buffer, "'%c'", c);
  } else {
    std::snprintf(buffer, sizeof buffer, "byte 0x%02x", byte);
  }
  return buffer;
}

struct Lexer;

// A state of the lexer: it scans from the current position and returns the
// state that follows, or none when lexing is over.
struct State {
  // A function type cannot name itself as its own return type, so the pointer is wrapped in this
  // struct.
  State (*run)(Lexer&);
};

// Invariant: start <= pos <= input.size(); the bytes between them are scanned but not yet emitted
// or dropped. `input` is only a view, so the text must outlive the lexer.
struct Lexer {
  explicit Lexer(std::string_view text) : input(text) {}

  std::string_view rest() const { return input.substr(pos); }

  void emit(ItemType type) {
    // The item takes startLine before ignore() advances it, so an item that spans several lines
    // carries the line of its first byte.
    items.push_back(Item{type, start, std::string(input.substr(start, pos - start)), startLine});
    ignore();
  }

  // Drops the bytes since the last item, keeping the line count.
  void ignore() {
    startLine += static_cast<int>(std::count(input.begin() + static_cast<std::ptrdiff_t>(start),
                                             input.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    start = pos;
  }

  State fail(std::string message) {
    items.push_back(Item{ItemType::Error, start, std::move(message), startLine});
    return State{nullptr};
  }

  // Whether the right delimiter comes next, and whether it has a trim marker.
  std::pair<bool, bool> atRightDelim() const {
    std::string_view r = rest();
    // The marker form needs its own test because of its leading blank: " -}}" gives {true, true},
    // "}}" gives {true, false}.
    if (hasRightTrimMarker(r) && r.substr(kTrimMarkerLength).starts_with(kRightDelim)) return {true, true};
    return {r.starts_with(kRightDelim), false};
  }

  // Whether the byte at the position may end a word.
  bool atTerminator() const {
    // The end of input ends a word too, so "{{.X" fails as an unclosed action and not on a bad
    // character. It also means that input[pos] is in range whenever this function returns false.
    if (pos >= input.size()) return true;
    char c = input[pos];
    if (isSpace(c) || c == '.' || c == ',' || c == '|' || c == ':' || c == '(' || c == ')') return true;
    return rest().starts_with(kRightDelim);
  }

  std::string_view input;
  std::size_t start = 0;  // start of the item being scanned
  std::size_t pos = 0;    // current position
  int startLine = 1;      // line at `start`
  std::vector<Item> items;
};

State lexText(Lexer& l);
State lexLeftDelim(Lexer& l);
State lexComment(Lexer& l);
State lexRightDelim(Lexer& l);
State lexInsideAction(Lexer& l);
State lexSpace(Lexer& l);
State lexIdentifier(Lexer& l);
State lexField(Lexer& l);
State lexQuote(Lexer& l);
State lexRawQuote(Lexer& l);

State lexText(Lexer& l) {
  std::size_t delim = l.input.find(kLeftDelim, l.pos);
  if (delim == std::string_view::npos) {
    l.pos = l.input.size();
    if (l.pos > l.start) l.emit(ItemType::Text);
    l.emit(ItemType::Eof);
    return State{nullptr};
  }
  std::size_t trim = 0;
  if (hasLeftTrimMarker(l.input.substr(delim + kLeftDelim.size()))) {
    // For "a \n{{- .X}}" delim is 3 and trim is 2, so the Text is "a"; the ignore() below then
    // drops " \n" but counts its newline. The search stops at `start`, so it cannot reach into an
    // earlier item.
    trim = trailingSpace(l.input.substr(l.start, delim - l.start));
  }
  l.pos = delim - trim;
  // Text that was all white space vanishes.
  if (l.pos > l.start) l.emit(ItemType::Text);
  l.pos = delim;
  l.ignore();
  return State{lexLeftDelim};
}

State lexLeftDelim(Lexer& l) {
  l.pos += kLeftDelim.size();
  std::size_t afterMarker = hasLeftTrimMarker(l.rest()) ? kTrimMarkerLength : 0;
  // A comment gets no LeftDelim or RightDelim item; the parser sees a single Comment item between
  // the texts.
  if (l.rest().substr(afterMarker).starts_with(kLeftComment)) {
    l.pos += afterMarker;
    l.ignore();
    return State{lexComment};
  }
  l.emit(ItemType::LeftDelim);
  l.pos += afterMarker;
  l.ignore();
  return State{lexInsideAction};
}

State lexComment(Lexer& l) {
  l.pos += kLeftComment.size();
  std::size_t end = l.input.find(kRightComment, l.pos);
  if (end == std::string_view::npos) return l.fail("unclosed comment");
  l.pos = end + kRightComment.size();
  auto [delim, trim] = l.atRightDelim();
  if (!delim) return l.fail("comment ends before closing delimiter");
  l.emit(ItemType::Comment);
  if (trim) l.pos += kTrimMarkerLength;
  l.pos += kRightDelim.size();
  if (trim) l.pos += leadingSpace(l.rest());
  l.ignore();
  return State{lexText};
}

State lexRightDelim(Lexer& l) {
  bool trim = l.atRightDelim().second;
  if (trim) {
    l.pos += kTrimMarkerLength;
    l.ignore();
  }
  l.pos += kRightDelim.size();
  l.emit(ItemType::RightDelim);
  if (trim) {
    // Blanks after a trimming delimiter go before lexText starts, so they never enter a Text item.
    l.pos += leadingSpace(l.rest());
    l.ignore();
  }
  return State{lexText};
}

State lexInsideAction(Lexer& l) {
  // This must come before the blank test: " -}}" begins with a blank, and lexSpace would hand a
  // lone one back here endlessly.
  if (l.atRightDelim().first) return State{lexRightDelim};
  if (l.pos >= l.input.size()) return l.fail("unclosed action");
  char c = l.input[l.pos];
  if (isSpace(c)) return State{lexSpace};
  if (isLetter(c)) return State{lexIdentifier};
  // From here the byte is consumed, so the quote and field states begin after their first
  // character while `start` still points at it. lexSpace and lexIdentifier begin on theirs.
  ++l.pos;
  switch (c) {
    case '"': return State{lexQuote};
    case '`': return State{lexRawQuote};
    case '.': return State{lexField};
    default: break;
  }
  auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte >= 0x7f) return l.fail("unrecognized character in action: " + describeByte(c));
  l.emit(ItemType::Char);
  return State{lexInsideAction};
}

State lexSpace(Lexer& l) {
  std::size_t count = leadingSpace(l.rest());
  l.pos += count;
  // The last blank may begin the " -}}" that ends the action: leave it to
  // the right delimiter.
  std::string_view last = l.input.substr(l.pos - 1);
  // With two blanks, as in ".X  -}}", count is 2; stepping back one leaves a Space of one blank
  // and lets the next state find " -}}".
  if (hasRightTrimMarker(last) && last.substr(kTrimMarkerLength).starts_with(kRightDelim)) {
    --l.pos;
    if (count == 1) return State{lexInsideAction};
  }
  l.emit(ItemType::Space);
  return State{lexInsideAction};
}

State lexIdentifier(Lexer& l) {
  while (l.pos < l.input.size() && isAlphaNumeric(l.input[l.pos])) ++l.pos;
  if (!l.atTerminator()) return l.fail("bad character " + describeByte(l.input[l.pos]));
  std::string_view word = l.input.substr(l.start, l.pos - l.start);
  ItemType type = ItemType::Identifier;
  if (word == "if") type = ItemType::If;
  if (word == "else") type = ItemType::Else;
  if (word == "end") type = ItemType::End;
  if (word == "range") type = ItemType::Range;
  l.emit(type);
  return State{lexInsideAction};
}

// Just after a '.': the dot itself or a field name.
State lexField(Lexer& l) {
  if (l.atTerminator()) {
    l.emit(ItemType::Dot);
    return State{lexInsideAction};
  }
  if (!isLetter(l.input[l.pos])) return l.fail("bad character " + describeByte(l.input[l.pos]));
  while (l.pos < l.input.size() && isAlphaNumeric(l.input[l.pos])) ++l.pos;
  if (!l.atTerminator()) return l.fail("bad character " + describeByte(l.input[l.pos]));
  // A dot ends a word, so ".A.B" becomes two Field items, which the parser joins.
  l.emit(ItemType::Field);
  return State{lexInsideAction};
}

State lexQuote(Lexer& l) {
  for (;;) {
    if (l.pos >= l.input.size() || l.input[l.pos] == '\n') return l.fail("unterminated quoted string");
    char c = l.input[l.pos++];
    if (c == '"') break;
    // The byte after a backslash is skipped unseen, so an escaped quote does not close the string.
    // Whether the escape is valid is left to the parser's call of text::unquote.
    if (c == '\\') {
      if (l.pos >= l.input.size() || l.input[l.pos] == '\n') return l.fail("unterminated quoted string");
      ++l.pos;
    }
  }
  l.emit(ItemType::String);
  return State{lexInsideAction};
}

State lexRawQuote(Lexer& l) {
  // Unlike in lexQuote, newlines are allowed and a backslash has no special effect.
  std::size_t end = l.input.find('`', l.pos);
  if (end == std::string_view::npos) return l.fail("unterminated raw quoted string");
  l.pos = end + 1;
  l.emit(ItemType::RawString);
  return State{lexInsideAction};
}

}  // namespace

std::string describe(const Item& item) {
  switch (item.type) {
    case ItemType::Eof: return "EOF";
    case ItemType::Error: return item.value;
    case ItemType::Else:
    case ItemType::End:
    case ItemType::If:
    case ItemType::Range: return "<" + item.value + ">";
    default: break;
  }
  constexpr std::size_t kShown = 20;
  if (item.value.size() > kShown) return text::quote(item.value.substr(0, kShown)) + "...";
  return text::quote(item.value);
}

std::vector<Item> lex(std::string_view input) {
  Lexer lexer(input);
  for (State state{lexText}; state.run != nullptr;) state = state.run(lexer);
  return std::move(lexer.items);
}

}  // namespace tarvane::tmpl
