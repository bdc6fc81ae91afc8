#pragma once

// The parse tree of a template. Every node knows its byte offset in the
// template text (messages count lines from it) and can give back its source
// form.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace tarvane::tmpl {

enum class NodeType { List, Text, Action, Command, Dot, Field, Identifier, String, If, Range, Else, End };

struct Node {
  Node(NodeType nodeType, std::size_t nodePos) : type(nodeType), pos(nodePos) {}
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // The node in template notation.
  virtual std::string string() const = 0;

  NodeType type;
  std::size_t pos;
};

using NodePtr = std::unique_ptr<Node>;

struct ListNode : Node {
  ListNode(std::size_t p) : Node(NodeType::List, p) {}
  std::string string() const override;
  std::vector<NodePtr> nodes;
};

struct TextNode : Node {
  TextNode(std::size_t p, std::string bytes) : Node(NodeType::Text, p), text(std::move(bytes)) {}
  std::string string() const override { return text; }
  std::string text;
};

struct DotNode : Node {
  DotNode(std::size_t p) : Node(NodeType::Dot, p) {}
  std::string string() const override { return "."; }
};

// ".A" or a chain ".A.B": fields looked up one after the other from the dot.
struct FieldNode : Node {
  FieldNode(std::size_t p, std::string name) : Node(NodeType::Field, p) { idents.push_back(std::move(name)); }
  std::string string() const override;
  std::vector<std::string> idents;
};

// A function name; printf is the only function.
struct IdentifierNode : Node {
  IdentifierNode(std::size_t p, std::string identName) : Node(NodeType::Identifier, p), name(std::move(identName)) {}
  std::string string() const override { return name; }
  std::string name;
};

struct StringNode : Node {
  StringNode(std::size_t p, std::string source, std::string value)
      : Node(NodeType::String, p), quoted(std::move(source)), text(std::move(value)) {}
  std::string string() const override { return quoted; }
  std::string quoted;  // as written, quotes included
  std::string text;    // the value
};

// Operands separated by blanks: a field, the dot, or printf and its arguments.
struct CommandNode : Node {
  CommandNode(std::size_t p) : Node(NodeType::Command, p) {}
  std::string string() const override;
  std::vector<NodePtr> args;
};

// {{command}}: writes the command's value.
struct ActionNode : Node {
  ActionNode(std::size_t p, std::unique_ptr<CommandNode> cmd) : Node(NodeType::Action, p), command(std::move(cmd)) {}
  std::string string() const override { return "{{" + command->string() + "}}"; }
  std::unique_ptr<CommandNode> command;
};

// {{if cond}} list {{else}} elseList {{end}}, and likewise for range.
struct BranchNode : Node {
  BranchNode(NodeType t, std::size_t p) : Node(t, p) {}
  std::string string() const override;
  std::unique_ptr<CommandNode> pipe;
  std::unique_ptr<ListNode> list;
  std::unique_ptr<ListNode> elseList;  // null without {{else}}
};

// {{else}} and {{end}} only mark where a list stops; they never stay in the tree.
struct MarkerNode : Node {
  MarkerNode(NodeType t, std::size_t p) : Node(t, p) {}
  std::string string() const override { return type == NodeType::Else ? "{{else}}" : "{{end}}"; }
};

struct Tree {
  std::string name;
  std::string text;  // the source, for positions in messages
  std::unique_ptr<ListNode> root;
};

// Parses `text` into `tree`. Errors read "template: NAME:LINE: message".
Error parseTree(std::string name, std::string_view text, Tree* tree);

}  // namespace tarvane::tmpl
