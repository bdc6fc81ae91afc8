/*
 * Renders a parsed template by walking its tree and writing each piece as it is reached.
 * executeTree starts a State at the root with the data as the dot; walk picks the handler by node
 * type, and the handlers call walk again for nested lists. evalArg finds values by pointer,
 * without copying them. The first error ends the walk and passes up through every level, but
 * output written before it stays written.
 */
#include "platform/template/exec.h"

#include <algorithm>

#include "platform/text/go_quote.h"

namespace tarvane::tmpl {
namespace {

const char* typeName(const Value& value) {
  if (value.isText()) return "text";
  if (value.isBool()) return "bool";
  if (value.isList()) return "list";
  return "record";
}

// Truth of a condition: a true bool, a non-empty text or list, any record.
bool truth(const Value& value) {
  if (value.isBool()) return value.flag();
  if (value.isText()) return !value.text().empty();
  if (value.isList()) return !value.list().empty();
  return true;
}

class State {
 public:
  State(const Tree& tree, Writer& out) : tree_(tree), out_(out) {}

  Error walk(const Value& dot, const Node& node) {
    switch (node.type) {
      case NodeType::List:
        for (const NodePtr& child : static_cast<const ListNode&>(node).nodes) {
          if (Error error = walk(dot, *child); error.failed()) return error;
        }
        return {};
      case NodeType::Text: return out_.write(static_cast<const TextNode&>(node).text);
      case NodeType::Action: return action(dot, *static_cast<const ActionNode&>(node).command);
      case NodeType::If: return walkIf(dot, static_cast<const BranchNode&>(node));
      case NodeType::Range: return walkRange(dot, static_cast<const BranchNode&>(node));
      default: return errorAt(node, "unknown node");
    }
  }

 private:
  Error action(const Value& dot, const CommandNode& command) {
    const Value* value = nullptr;
    // A single argument is printed as it is, which works for text and bools only; lists need the
    // printf form below.
    if (command.args.size() == 1) {
      if (Error error = evalArg(dot, *command.args[0], &value); error.failed()) return error;
      if (value->isText()) return out_.write(value->text());
      if (value->isBool()) return out_.write(value->flag() ? "true" : "false");
      return errorAt(command, std::string("can't print a ") + typeName(*value) + " value");
    }
    // printf "%#v" ARG, the only other form the parser lets through.
    if (Error error = evalArg(dot, *command.args.back(), &value); error.failed()) return error;
    if (value->isText()) return out_.write(text::quote(value->text()));
    // A list of a and b comes out as []string{"a", "b"}.
    if (value->isList()) return out_.write(listLiteral(value->list()));
    if (value->isBool()) return out_.write(value->flag() ? "true" : "false");
    return errorAt(command, "printf can't write a record value");
  }

  Error walkIf(const Value& dot, const BranchNode& node) {
    const Value* value = nullptr;
    if (Error error = evalArg(dot, *node.pipe->args[0], &value); error.failed()) return error;
    if (truth(*value)) return walk(dot, *node.list);
    // elseList is null when the template has no else branch; a false condition then writes
    // nothing.
    if (node.elseList) return walk(dot, *node.elseList);
    return {};
  }

  Error walkRange(const Value& dot, const BranchNode& node) {
    const Value* value = nullptr;
    if (Error error = evalArg(dot, *node.pipe->args[0], &value); error.failed()) return error;
    if (!value->isList()) return errorAt(*node.pipe, std::string("range can't iterate over ") + typeName(*value));
    const TextList& list = value->list();
    if (list.empty()) {
      // The else branch keeps the outer dot, since there is no item to take its place.
      if (node.elseList) return walk(dot, *node.elseList);
      return {};
    }
    for (const std::string& item : list.items()) {
      // The temporary Value lives until this walk returns, so pointers that evalArg takes into it
      // stay valid throughout the body.
      if (Error error = walk(Value(item), *node.list); error.failed()) return error;
    }
    return {};
  }

  // The value of a field or the dot.
  Error evalArg(const Value& dot, const Node& node, const Value** result) {
    if (node.type == NodeType::Dot) {
      *result = &dot;
      return {};
    }
    // Any node other than a dot is cast to FieldNode unchecked, so callers must pass only these
    // two kinds. Names are followed from left to right: .A.B looks up A in the dot, then B in what
    // that gave, and an error names the type of the value where the lookup stopped.
    const Value* value = &dot;
    for (const std::string& ident : static_cast<const FieldNode&>(node).idents) {
      const Value* field = value->field(ident);
      if (field == nullptr) return errorAt(node, "can't evaluate field " + ident + " in type " + typeName(*value));
      value = field;
    }
    *result = value;
    return {};
  }

  Error errorAt(const Node& node, const std::string& message) const {
    std::string_view before = std::string_view(tree_.text).substr(0, std::min(node.pos, tree_.text.size()));
    std::size_t lineStart = before.rfind('\n');
    std::size_t column = lineStart == std::string_view::npos ? before.size() : before.size() - lineStart - 1;
    auto line = std::count(before.begin(), before.end(), '\n') + 1;
    return Error::failure("template: " + tree_.name + ":" + std::to_string(line) + ":" + std::to_string(column) +
                          ": executing \"" + tree_.name + "\" at <" + node.string() + ">: " + message);
  }

  // Both are references, so the tree and the writer must outlive the State.
  const Tree& tree_;
  Writer& out_;
};

}  // namespace

Error executeTree(const Tree& tree, Writer& out, const Value& data) {
  State state(tree, out);
  return state.walk(data, *tree.root);
}

}  // namespace tarvane::tmpl
