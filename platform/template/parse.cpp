/*
 * Turns the lexer's items into a node tree by recursive descent, and writes nodes back in template
 * notation. parseTree() lexes the whole text first, then Parser walks the items: a list holds
 * texts and actions, and an action is either a plain command or a block whose body is a list
 * again. Tokens are read through next(), which also sets the line for messages and raises a lexing
 * error once the parser reaches it. Failures travel as a ParseFailure and leave parseTree() as an
 * Error.
 */
#include "platform/template/parse.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "platform/template/lex.h"
#include "platform/text/go_quote.h"

namespace tarvane::tmpl {

// Comments and trimmed blanks have no node, so the result can be shorter than the source.
std::string ListNode::string() const {
  std::string out;
  for (const NodePtr& node : nodes) out += node->string();
  return out;
}

std::string FieldNode::string() const {
  std::string out;
  for (const std::string& ident : idents) out += "." + ident;
  return out;
}

std::string CommandNode::string() const {
  std::string out;
  for (const NodePtr& arg : args) {
    if (!out.empty()) out += ' ';
    out += arg->string();
  }
  return out;
}

std::string BranchNode::string() const {
  std::string out = "{{" + std::string(type == NodeType::If ? "if " : "range ") + pipe->string() + "}}";
  out += list->string();
  // This tests the pointer and not the contents, so an empty {{else}} branch is still written.
  if (elseList) out += "{{else}}" + elseList->string();
  return out + "{{end}}";
}

namespace {

// Nested if and range blocks deeper than this are refused, which keeps the
// recursion of parsing and execution bounded whatever the input.
constexpr int kMaxDepth = 100;

// Thrown inside the parser and turned into an Error at its top.
struct ParseFailure {
  std::string message;
};

class Parser {
 public:
  Parser(std::string name, std::vector<Item> items) : name_(std::move(name)), items_(std::move(items)) {}

  std::unique_ptr<ListNode> parse() {
    auto root = std::make_unique<ListNode>(0);
    while (peek().type != ItemType::Eof) {
      NodePtr node = textOrAction();
      if (!node) continue;
      // itemList() consumes the markers of open blocks, so one that arrives here has no block to
      // close.
      if (node->type == NodeType::End || node->type == NodeType::Else) errorf("unexpected " + node->string());
      root->nodes.push_back(std::move(node));
    }
    return root;
  }

 private:
  // Token access; every read updates the line that messages name.
  const Item& next() {
    // Past the end the last item (Eof) repeats.
    const Item& item = items_[std::min(index_, items_.size() - 1)];
    // The index moves on even when the last item repeats, so that backup() exactly undoes the
    // call.
    ++index_;
    line_ = item.line;
    // A lexing error surfaces only here, so earlier parse errors win: "{{foo}}{{" reports the
    // undefined function foo.
    if (item.type == ItemType::Error) errorf(item.value);
    return item;
  }
  // Undoes a single next() and leaves line_ alone, so after a peek messages name the line of the
  // peeked item.
  void backup() { --index_; }
  const Item& peek() {
    const Item& item = next();
    backup();
    return item;
  }
  const Item& nextNonSpace() {
    for (;;) {
      const Item& item = next();
      if (item.type != ItemType::Space) return item;
    }
  }
  const Item& peekNonSpace() {
    const Item& item = nextNonSpace();
    // Only the item found is put back; the spaces before it stay consumed.
    backup();
    return item;
  }

  [[noreturn]] void errorf(const std::string& message) {
    throw ParseFailure{"template: " + name_ + ":" + std::to_string(line_) + ": " + message};
  }
  [[noreturn]] void unexpected(const Item& item, const std::string& context) {
    errorf("unexpected " + describe(item) + " in " + context);
  }
  void expect(ItemType type, const std::string& context) {
    const Item& item = nextNonSpace();
    if (item.type != type) unexpected(item, context);
  }

  // list: (text | action)* up to {{else}}, {{end}}; the marker that ended it
  // comes back with it.
  std::pair<std::unique_ptr<ListNode>, NodePtr> itemList() {
    const Item& first = peekNonSpace();
    auto list = std::make_unique<ListNode>(first.pos);
    while (peekNonSpace().type != ItemType::Eof) {
      NodePtr node = textOrAction();
      if (!node) continue;
      // The marker is never null on return, which control() relies on when it reads its type.
      if (node->type == NodeType::End || node->type == NodeType::Else) return {std::move(list), std::move(node)};
      list->nodes.push_back(std::move(node));
    }
    errorf("unexpected EOF");
  }

  // A text piece, an action, or null for a comment.
  NodePtr textOrAction() {
    const Item& item = nextNonSpace();
    switch (item.type) {
      case ItemType::Text: return std::make_unique<TextNode>(item.pos, item.value);
      case ItemType::LeftDelim: return action();
      case ItemType::Comment: return nullptr;
      default: unexpected(item, "input");
    }
  }

  // action: control | command, after the left delimiter.
  NodePtr action() {
    const Item& item = nextNonSpace();
    switch (item.type) {
      case ItemType::If: return control(NodeType::If, item, "if");
      case ItemType::Range: return control(NodeType::Range, item, "range");
      case ItemType::Else:
        // Nothing but blanks may follow the keyword: {{else if .X}} fails with "unexpected <if> in
        // else".
        expect(ItemType::RightDelim, "else");
        return std::make_unique<MarkerNode>(NodeType::Else, item.pos);
      case ItemType::End:
        expect(ItemType::RightDelim, "end");
        return std::make_unique<MarkerNode>(NodeType::End, item.pos);
      default: break;
    }
    backup();
    const Item& start = peekNonSpace();
    auto command = pipeline("command");
    checkCommand(*command, "command", true);
    return std::make_unique<ActionNode>(start.pos, std::move(command));
  }

  // control: {{if pipeline}} list [{{else}} list] {{end}}, and range alike.
  NodePtr control(NodeType type, const Item& keyword, const std::string& context) {
    // The outermost block has depth 1, so 100 nested blocks pass and the 101st fails. A throw
    // skips the decrement below, but it also ends the parse.
    if (++depth_ > kMaxDepth) errorf("blocks nested too deeply");
    auto node = std::make_unique<BranchNode>(type, keyword.pos);
    node->pipe = pipeline(context);
    checkCommand(*node->pipe, context, false);
    NodePtr marker;
    std::tie(node->list, marker) = itemList();
    if (marker->type == NodeType::Else) {
      std::tie(node->elseList, marker) = itemList();
      if (marker->type != NodeType::End) errorf("expected end; found " + marker->string());
    }
    --depth_;
    return node;
  }

  // pipeline: a single command up to the right delimiter.
  std::unique_ptr<CommandNode> pipeline(const std::string& context) {
    const Item& first = peekNonSpace();
    if (first.type == ItemType::RightDelim) errorf("missing value for " + context);
    auto command = std::make_unique<CommandNode>(first.pos);
    for (;;) {
      // In "{{.X }}" the blank leads to a second round, where term() meets the delimiter, puts it
      // back and returns null.
      NodePtr arg = operand();
      if (!arg) break;
      command->args.push_back(std::move(arg));
      const Item& item = next();
      if (item.type == ItemType::Space) continue;
      backup();
      // Operands need a blank between them: {{.A"b"}} fails here.
      if (item.type != ItemType::RightDelim) unexpected(item, "operand");
      break;
    }
    // Whatever operand() could not use, such as the "|" in {{.A | .B}}, is still unread and is
    // refused here. A returned command therefore has at least one argument.
    const Item& end = nextNonSpace();
    if (end.type != ItemType::RightDelim) unexpected(end, context);
    return command;
  }

  // operand: term, with a field chain (.A.B) joined into one field.
  NodePtr operand() {
    NodePtr node = term();
    if (!node) return nullptr;
    // peek() does not skip blanks, so ".A.B" becomes one field with idents A and B, while ".A .B"
    // stays two operands.
    while (peek().type == ItemType::Field) {
      const Item& field = next();
      if (node->type != NodeType::Field) errorf("unexpected " + describe(field) + " after " + node->string());
      static_cast<FieldNode&>(*node).idents.push_back(field.value.substr(1));
    }
    return node;
  }

  // term: identifier | . | .Field | string; null for anything else.
  NodePtr term() {
    const Item& item = nextNonSpace();
    switch (item.type) {
      case ItemType::Identifier:
        if (item.value != "printf") errorf("function \"" + item.value + "\" not defined");
        return std::make_unique<IdentifierNode>(item.pos, item.value);
      case ItemType::Dot: return std::make_unique<DotNode>(item.pos);
      case ItemType::Field: return std::make_unique<FieldNode>(item.pos, item.value.substr(1));
      case ItemType::String:
      case ItemType::RawString: {
        std::string bytes;
        if (!text::unquote(item.value, &bytes)) errorf("invalid syntax: " + item.value);
        return std::make_unique<StringNode>(item.pos, item.value, std::move(bytes));
      }
      default: backup(); return nullptr;
    }
  }

  // The commands the engine runs: a field or the dot, and, as an action
  // only, printf "%#v" of a field or the dot.
  void checkCommand(const CommandNode& command, const std::string& context, bool mayPrint) {
    const auto& args = command.args;
    auto isValue = [](const Node& n) { return n.type == NodeType::Field || n.type == NodeType::Dot; };
    if (args.size() == 1 && isValue(*args[0])) return;
    if (mayPrint && args.size() == 3 && args[0]->type == NodeType::Identifier && args[1]->type == NodeType::String &&
        static_cast<const StringNode&>(*args[1]).text == "%#v" && isValue(*args[2])) {
      return;
    }
    errorf("unsupported " + context + " {{" + command.string() + "}}");
  }

  std::string name_;
  // Never changed after construction, so Item references stay valid while parsing moves on. It
  // must not be empty; lex() ends its result with Eof or an Error.
  std::vector<Item> items_;
  std::size_t index_ = 0;
  int line_ = 1;
  int depth_ = 0;
};

}  // namespace

Error parseTree(std::string name, std::string_view text, Tree* tree) {
  Parser parser(name, lex(text));
  try {
    // The root is assigned only once parse() returns, and name and text after that, so a failed
    // parse leaves `tree` as it was.
    tree->root = parser.parse();
  } catch (const ParseFailure& failure) {
    return Error::failure(failure.message);
  }
  tree->name = std::move(name);
  tree->text = std::string(text);
  return {};
}

}  // namespace tarvane::tmpl
