#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/text_list.h"

namespace tarvane::tmpl {

// The data a template reads: a text, a boolean, a text list, or a record of
// named values (the dot of the template).
class Value {
 public:
  using Fields = std::map<std::string, Value, std::less<>>;

  Value() : value_(std::string()) {}
  Value(std::string text) : value_(std::move(text)) {}
  Value(const char* text) : value_(std::string(text)) {}
  Value(bool flag) : value_(flag) {}
  Value(TextList list) : value_(std::move(list)) {}
  Value(Fields record) : value_(std::make_shared<const Fields>(std::move(record))) {}

  bool isText() const { return std::holds_alternative<std::string>(value_); }
  bool isBool() const { return std::holds_alternative<bool>(value_); }
  bool isList() const { return std::holds_alternative<TextList>(value_); }
  bool isRecord() const { return std::holds_alternative<std::shared_ptr<const Fields>>(value_); }

  const std::string& text() const { return std::get<std::string>(value_); }
  bool flag() const { return std::get<bool>(value_); }
  const TextList& list() const { return std::get<TextList>(value_); }
  // The field of a record by its exact name; null when there is none.
  const Value* field(std::string_view name) const;

 private:
  std::variant<std::string, bool, TextList, std::shared_ptr<const Fields>> value_;
};

// Where a template's output goes. A failed write ends the execution with the
// writer's error, unchanged.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Error write(std::string_view bytes) = 0;
};

class StringWriter : public Writer {
 public:
  Error write(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
  std::string text;
};

struct Tree;  // the parsed form

class Template {
 public:
  Template();
  ~Template();
  Template(Template&&) noexcept;
  Template& operator=(Template&&) noexcept;

  // Parses `text` with the delimiters "{{" and "}}". Errors read
  // "template: NAME:LINE: message".
  static Error parse(std::string name, std::string_view text, Template* result);

  const std::string& name() const { return name_; }

  // Renders the template with `data` as the dot, writing as it goes.
  Error execute(Writer& out, const Value& data) const;

 private:
  std::string name_;
  std::unique_ptr<Tree> tree_;
};

// The Go-syntax form that `printf "%#v"` writes for a text list:
// `[]string(nil)`, `[]string{}`, `[]string{"a", "b"}`, each element a quoted
// literal (platform/text/go_quote.h).
std::string listLiteral(const TextList& list);

}  // namespace tarvane::tmpl
