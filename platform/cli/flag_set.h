#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/text_list.h"

namespace tarvane::cli {

// The variable an option's value is written into (as Go's flag.StringVar
// binds one). Its type is the option's kind: a text, a switch that takes no
// value (bool), or a repeatable text (TextList).
using Binding = std::variant<std::string*, bool*, TextList*>;

// One command-line option: a long name and an optional one-letter name.
struct Option {
  std::string name;
  std::string shortName;  // empty: none
  bool required = false;
  std::string usage;
  Binding binding;  // a null pointer still tells the kind; a FlagSet needs a variable

  bool isSwitch() const { return std::holds_alternative<bool*>(binding); }
};

// Options and the values one command line gave them, parsed word by word in
// the manner of Go's flag package: one or two dashes alike, "=value" or the
// next word as a value, parsing stops at the first positional word or after
// "--". Both names of an option share one value, written straight into the
// option's bound variable, where the caller reads it.
class FlagSet {
 public:
  // A name given to two options, or an option bound to no variable, is a
  // mistake of the program, not of its user: std::logic_error at once (Go's
  // flag package panics), never a silent first-wins.
  explicit FlagSet(std::vector<Option> options);

  // Parses `words` up to the first error. Values set before an error stay
  // set, so that the two-forms check still sees them.
  Error parse(std::vector<std::string> words);

  // Refuses an option that was used under both of its names.
  Error checkTwoForms() const;

  // Refuses a command line that lacks a required option.
  Error checkRequired() const;

  // The words left after parsing, the first positional word first.
  const std::vector<std::string>& positional() const { return rest_; }

 private:
  struct Use {
    bool usedLong = false;
    bool usedShort = false;
  };

  // Takes the next word: sets `*more` to false when parsing is over.
  Error parseOne(bool* more);
  std::optional<std::size_t> find(std::string_view name) const;

  std::vector<Option> options_;
  std::vector<Use> uses_;
  std::vector<std::string> rest_;
};

}  // namespace tarvane::cli
