#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tarvane {

// An ordered list of texts that is either absent or present. Absent and
// present-but-empty are different values: the launcher's source shows the
// difference (`[]string(nil)` against `[]string{}`).
class TextList {
 public:
  TextList() = default;  // absent

  static TextList absent() { return TextList(); }
  static TextList of(std::vector<std::string> items) {
    TextList list;
    list.present_ = true;
    list.items_ = std::move(items);
    return list;
  }

  bool present() const { return present_; }
  // No elements: absent, or present and empty.
  bool empty() const { return items_.empty(); }
  const std::vector<std::string>& items() const { return items_; }

  // Appending makes an absent list present.
  void append(std::string item) {
    present_ = true;
    items_.push_back(std::move(item));
  }

  friend bool operator==(const TextList&, const TextList&) = default;

 private:
  bool present_ = false;
  std::vector<std::string> items_;
};

}  // namespace tarvane
