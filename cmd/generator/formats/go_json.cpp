// The walk of go_json.h over nlohmann's SAX events.

#include "cmd/generator/formats/go_json.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

namespace tarvane {

namespace {

using Json = nlohmann::json;

// Go's encoding/json matches a key with a field whatever the case of its
// ASCII letters, and takes "ſ" (U+017F) for "s" and the Kelvin sign (U+212A)
// for "k": the key as Go compares it, in lowercase.
std::string goFolded(std::string_view key) {
  std::string folded;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key.substr(i, 2) == "\xc5\xbf") {
      folded += 's';
      ++i;
    } else if (key.substr(i, 3) == "\xe2\x84\xaa") {
      folded += 'k';
      i += 2;
    } else {
      folded += key[i] >= 'A' && key[i] <= 'Z' ? static_cast<char>(key[i] - 'A' + 'a') : key[i];
    }
  }
  return folded;
}

// Go's decoder refuses a text nested deeper.
constexpr std::size_t kGoMaxNesting = 10000;

// nlohmann's SAX events, with the path of each value; what the shape
// passes over is only counted, never kept.
class JsonWalk final : public nlohmann::json_sax<Json> {
 public:
  explicit JsonWalk(JsonShape* shape) : shape_(shape) {}
  const std::string& problem() const { return problem_; }

  bool null() override { return scalar(JsonKind::null, {}); }
  bool boolean(bool) override { return scalar(JsonKind::other, {}); }
  bool number_integer(number_integer_t) override { return scalar(JsonKind::other, {}); }
  bool number_unsigned(number_unsigned_t) override { return scalar(JsonKind::other, {}); }
  bool number_float(number_float_t, const string_t&) override { return scalar(JsonKind::other, {}); }
  bool string(string_t& text) override { return scalar(JsonKind::string, text); }
  bool binary(binary_t&) override { return scalar(JsonKind::other, {}); }
  bool start_object(std::size_t) override { return open(JsonKind::object); }
  bool start_array(std::size_t) override { return open(JsonKind::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& key) override {
    if (skipping_ > 0) return true;
    Frame& frame = frames_.back();
    frame.member = shape_->member(path_, key);
    if (!frame.member) {
      skipNext_ = true;
      return true;
    }
    if (std::find(frame.seen.begin(), frame.seen.end(), *frame.member) != frame.seen.end()) {
      problem_ = "a JSON object that gives " + key + " twice";
      return false;
    }
    frame.seen.push_back(*frame.member);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    problem_ = "not JSON";
    return false;
  }

 private:
  struct Frame {
    JsonKind kind;
    std::size_t elements = 0;
    std::optional<std::string> member;
    std::vector<std::string> seen;  // the members read so far
  };

  // Whether the next value is passed over; the step to it otherwise.
  bool passed(JsonStep* step) {
    if (skipping_ > 0) return true;
    if (skipNext_) {
      skipNext_ = false;
      return true;
    }
    if (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.kind == JsonKind::array) {
        step->index = frame.elements++;
      } else {
        step->name = *frame.member;
      }
    }
    return false;
  }

  bool scalar(JsonKind kind, const std::string& text) {
    JsonStep step;
    if (passed(&step)) return true;
    if (!frames_.empty()) path_.push_back(std::move(step));
    shape_->value(path_, kind, text);
    if (!frames_.empty()) path_.pop_back();
    return !shape_->exhausted();
  }

  bool open(JsonKind kind) {
    JsonStep step;
    const bool top = frames_.empty();
    if (passed(&step)) {
      ++skipping_;
    } else {
      if (!top) path_.push_back(std::move(step));
      if (shape_->value(path_, kind, {})) {
        frames_.push_back({kind, 0, std::nullopt, {}});
      } else {
        if (!top) path_.pop_back();
        skipping_ = 1;
      }
    }
    if (frames_.size() + skipping_ > kGoMaxNesting) {
      problem_ = "nested deeper than " + std::to_string(kGoMaxNesting) + " levels, which Go refuses";
      return false;
    }
    return !shape_->exhausted();
  }

  bool close() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    frames_.pop_back();
    if (!frames_.empty()) path_.pop_back();
    return true;
  }

  JsonShape* shape_;
  std::vector<Frame> frames_;
  JsonPath path_;  // the steps to the innermost frame
  std::size_t skipping_ = 0;
  bool skipNext_ = false;
  std::string problem_;
};

}  // namespace

// The field among `fields` that `key` names, as Go matches it; nothing for
// another key.
std::optional<std::string> goField(const std::string& key, std::initializer_list<std::string_view> fields) {
  const std::string folded = goFolded(key);
  if (std::find(fields.begin(), fields.end(), folded) == fields.end()) return std::nullopt;
  return folded;
}

// Walks `text` with `shape`: empty, or why the text cannot be read.
std::string walkJson(std::string_view text, JsonShape* shape) {
  // Go refuses a byte order mark, which nlohmann's reader would pass over.
  if (text.starts_with("\xef\xbb\xbf")) return "not JSON";
  JsonWalk walk(shape);
  Json::sax_parse(text.data(), text.data() + text.size(), &walk);
  return walk.problem();
}

}  // namespace tarvane
