#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/text_list.h"

namespace tarvane::cli {

enum class OptionKind { text, boolean, textList };

// One command-line option: a long name and an optional one-letter name.
struct Option {
  std::string name;
  std::string shortName;  // empty: none
  OptionKind kind = OptionKind::text;
  bool required = false;
  std::string usage;
};

// Options and the values one command line gave them, parsed word by word in
// the manner of Go's flag package: one or two dashes alike, "=value" or the
// next word as a value, parsing stops at the first positional word or after
// "--". Both names of an option share one value.
class FlagSet {
 public:
  explicit FlagSet(std::vector<Option> options);

  // Parses `words` up to the first error. Values set before an error stay
  // set, so that the two-forms check still sees them.
  Error parse(std::vector<std::string> words);

  // Refuses an option that was used under both of its names.
  Error checkTwoForms() const;

  // Refuses a command line that lacks a required option.
  Error checkRequired() const;

  // Lookups by either name; an unknown name gives the empty value.
  std::string text(std::string_view name) const;
  bool boolean(std::string_view name) const;
  TextList textList(std::string_view name) const;
  bool isSet(std::string_view name) const;

  // The words left after parsing, the first positional word first.
  const std::vector<std::string>& positional() const { return rest_; }

  const std::vector<Option>& options() const { return options_; }

 private:
  struct Value {
    std::string text;
    bool boolean = false;
    TextList list;
    bool usedLong = false;
    bool usedShort = false;
  };

  // Takes the next word: sets `*more` to false when parsing is over.
  Error parseOne(bool* more);
  std::optional<std::size_t> find(std::string_view name) const;

  std::vector<Option> options_;
  std::vector<Value> values_;
  std::vector<std::string> rest_;
};

}  // namespace tarvane::cli
