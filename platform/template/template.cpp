/*
 * Backs Template with a parsed tree that parse() builds and execute() hands to executeTree(), and
 * supplies record lookup and the Go-syntax form of text lists.
 */
#include "platform/template/template.h"

#include "platform/template/exec.h"
#include "platform/template/parse.h"
#include "platform/text/go_quote.h"

namespace tarvane::tmpl {

const Value* Value::field(std::string_view name) const {
  if (!isRecord()) return nullptr;
  // The pointer returned leads into the shared record and is valid only while some Value holds
  // that record.
  const Fields& fields = *std::get<std::shared_ptr<const Fields>>(value_);
  auto it = fields.find(name);
  return it == fields.end() ? nullptr : &it->second;
}

// Defaulted here, where parse.h makes Tree complete, as unique_ptr needs to delete it.
Template::Template() = default;
Template::~Template() = default;
Template::Template(Template&&) noexcept = default;
Template& Template::operator=(Template&&) noexcept = default;

Error Template::parse(std::string name, std::string_view text, Template* result) {
  auto tree = std::make_unique<Tree>();
  // Parsing into a fresh tree leaves `result` untouched on failure.
  if (Error error = parseTree(name, text, tree.get()); error.failed()) return error;
  result->name_ = std::move(name);
  result->tree_ = std::move(tree);
  return {};
}

Error Template::execute(Writer& out, const Value& data) const {
  // The tree is null in a default-constructed or moved-from Template.
  if (!tree_) return Error::failure("template: " + name_ + ": \"" + name_ + "\" is an incomplete or empty template");
  return executeTree(*tree_, out, data);
}

std::string listLiteral(const TextList& list) {
  if (!list.present()) return "[]string(nil)";
  std::string out = "[]string{";
  for (std::size_t i = 0; i < list.items().size(); ++i) {
    if (i > 0) out += ", ";
    out += text::quote(list.items()[i]);
  }
  return out + "}";
}

}  // namespace tarvane::tmpl
