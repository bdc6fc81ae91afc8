#pragma once

// JSON read as Go's encoding/json reads it into a structure: a walk over
// nlohmann's SAX events that knows where in the text each value stands and
// hands it to the shape of what a reader looks for, with a key matched to
// a field as Go matches it and a field given twice refused. Nothing is kept
// but what the shape keeps: no text, no tree.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/generator/formats/kept_bytes.h"

namespace tarvane {

enum class JsonKind { object, array, string, null, other };

// One step from the top of a JSON text to a value: a member, by the name it
// is read under, or an element, by its index.
struct JsonStep {
  std::string name;
  std::size_t index = 0;
};
using JsonPath = std::vector<JsonStep>;

// The field among `fields` (in lowercase) that `key` names, as Go matches
// it: whatever the case of its letters, "ſ" for "s" and the Kelvin sign for
// "k"; nothing for another key.
std::optional<std::string> goField(const std::string& key, std::initializer_list<std::string_view> fields);

// What a reader looks for in a JSON text, and keeps of it, counted.
class JsonShape {
 public:
  explicit JsonShape(KeptBytes* kept) : kept_(kept) {}
  virtual ~JsonShape() = default;
  bool exhausted() const { return kept_->exhausted(); }
  // The name under which the member `key` of the object at `path` is read,
  // or nothing for a member passed over.
  virtual std::optional<std::string> member(const JsonPath& path, const std::string& key) const = 0;
  // The value at `path`; false passes over what it holds.
  virtual bool value(const JsonPath& path, JsonKind kind, const std::string& text) = 0;

 protected:
  // Counts what is kept: false once the bound is passed.
  bool keep(std::uint64_t bytes) { return kept_->take(bytes); }
  bool keep(std::string* field, const std::string& text) {
    if (!keep(text.size())) return false;
    *field = text;
    return true;
  }

 private:
  KeptBytes* kept_;
};

// Walks `text` with `shape`: empty, or why the text cannot be read.
std::string walkJson(std::string_view text, JsonShape* shape);

}  // namespace tarvane
