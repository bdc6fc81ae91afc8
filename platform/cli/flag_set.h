#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/text_list.h"

namespace tarvane::cli {

enum class OptionKind { text, boolean, textList };

// The variable an option's value is written into, of the option's kind (as
// Go's flag.StringVar binds one); none: the flag set keeps the value itself.
using Binding = std::variant<std::monostate, std::string*, bool*, TextList*>;

// One command-line option: a long name and an optional one-letter name.
struct Option {
  Option() = default;
  Option(std::string name_, std::string shortName_, OptionKind kind_, bool required_, std::string usage_,
         Binding binding_ = {})
      : name(std::move(name_)),
        shortName(std::move(shortName_)),
        kind(kind_),
        required(required_),
        usage(std::move(usage_)),
        binding(binding_) {}

  std::string name;
  std::string shortName;  // empty: none
  OptionKind kind = OptionKind::text;
  bool required = false;
  std::string usage;
  Binding binding;
};

// Options and the values one command line gave them, parsed word by word in
// the manner of Go's flag package: one or two dashes alike, "=value" or the
// next word as a value, parsing stops at the first positional word or after
// "--". Both names of an option share one value, written straight into the
// option's bound variable.
class FlagSet {
 public:
  // A name given to two options, or a binding of another kind than its
  // option's, is a mistake of the program, not of its user: std::logic_error
  // at once (Go's flag package panics), never a silent first-wins.
  explicit FlagSet(std::vector<Option> options);
  // The options point into the set's own values: it is not copied.
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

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
  // The value of an option bound to no variable of the caller's.
  struct Storage {
    std::string text;
    bool boolean = false;
    TextList list;
  };
  struct Use {
    bool usedLong = false;
    bool usedShort = false;
  };

  // Takes the next word: sets `*more` to false when parsing is over.
  Error parseOne(bool* more);
  std::optional<std::size_t> find(std::string_view name) const;

  std::vector<Storage> storage_;  // sized once: the bindings point into it
  std::vector<Option> options_;   // every one bound, to the caller's variable or to storage_
  std::vector<Use> uses_;
  std::vector<std::string> rest_;
};

}  // namespace tarvane::cli
