/*
 * Turns a list of words into values written through pointers to the caller's variables, and
 * records which name of an option was used. The constructor checks the option table; parse then
 * calls parseOne until that clears `*more` or fails. Each round takes the words it used out of
 * rest_, so what remains is the positional part. uses_ runs parallel to options_ by index, and the
 * two check methods read it, so they are to be called after parse.
 */
#include "platform/cli/flag_set.h"

#include <stdexcept>
#include <utility>

#include "platform/text/go_quote.h"

namespace tarvane::cli {

namespace {

// strconv.ParseBool's accepted spellings.
std::optional<bool> parseBoolean(std::string_view value) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (value == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (value == no) return false;
  }
  return std::nullopt;
}

}  // namespace

// uses_ takes its size from the member options_, not from the moved-from parameter; this relies on
// the class declaring options_ first.
FlagSet::FlagSet(std::vector<Option> options) : options_(std::move(options)), uses_(options_.size()) {
  for (std::size_t i = 0; i < options_.size(); ++i) {
    const Option& option = options_[i];
    // The loop below compares only with earlier options, so an option's own two names are compared
    // here. An option with both names empty is refused too.
    if (option.shortName == option.name) throw std::logic_error("flag redefined: " + option.name);
    for (const std::string* name : {&option.name, &option.shortName}) {
      if (name->empty()) continue;
      for (std::size_t j = 0; j < i; ++j) {
        if (options_[j].name == *name || options_[j].shortName == *name) {
          throw std::logic_error("flag redefined: " + *name);
        }
      }
    }
    const bool bound = std::visit([](auto* variable) { return variable != nullptr; }, option.binding);
    if (!bound) throw std::logic_error("flag " + option.name + " is bound to no variable");
  }
}

std::optional<std::size_t> FlagSet::find(std::string_view name) const {
  // An empty short name means none; without this test an empty `name` would match the first option
  // that lacks one.
  if (name.empty()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < options_.size(); ++i) {
    if (options_[i].name == name || options_[i].shortName == name) {
      return i;
    }
  }
  return std::nullopt;
}

Error FlagSet::parse(std::vector<std::string> words) {
  rest_ = std::move(words);
  for (bool more = true; more;) {
    Error error = parseOne(&more);
    if (error.failed()) {
      return error;
    }
  }
  return Error();
}

Error FlagSet::parseOne(bool* more) {
  *more = false;
  if (rest_.empty()) {
    return Error();
  }
  const std::string word = rest_.front();
  if (word.size() < 2 || word[0] != '-') {
    return Error();  // the first positional word
  }
  std::size_t dashes = 1;
  if (word[1] == '-') {
    dashes = 2;
    if (word.size() == 2) {
      rest_.erase(rest_.begin());  // "--" ends the options
      return Error();
    }
  }
  std::string name = word.substr(dashes);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return Error::failure("bad flag syntax: " + word);
  }
  // From here on the word is used up even if an error follows: `--bogus a` leaves only `a`,
  // whereas a word with bad syntax stays in rest_.
  rest_.erase(rest_.begin());

  // The first character of a name is never the "=" that starts a value.
  bool hasValue = false;
  std::string value;
  if (const std::size_t equals = name.find('=', 1); equals != std::string::npos) {
    hasValue = true;
    value = name.substr(equals + 1);
    name.resize(equals);
  }

  const std::optional<std::size_t> index = find(name);
  if (!index) {
    return Error::failure("flag provided but not defined: -" + name);
  }
  const Option& option = options_[*index];

  // A switch takes a value only after "=": `--embed false` turns it on and leaves `false` as the
  // first positional word, which ends the parsing.
  if (option.isSwitch()) {
    if (hasValue) {
      const std::optional<bool> parsed = parseBoolean(value);
      if (!parsed) {
        return Error::failure("invalid boolean value " + text::quote(value) + " for -" + name + ": parse error");
      }
      *std::get<bool*>(option.binding) = *parsed;
    } else {
      *std::get<bool*>(option.binding) = true;
    }
  } else {
    // The value may be the next word, whatever it looks like.
    if (!hasValue && !rest_.empty()) {
      hasValue = true;
      value = rest_.front();
      rest_.erase(rest_.begin());
    }
    if (!hasValue) {
      return Error::failure("flag needs an argument: -" + name);
    }
    if (std::string* const* text = std::get_if<std::string*>(&option.binding)) {
      **text = std::move(value);
    } else {
      std::get<TextList*>(option.binding)->append(std::move(value));
    }
  }
  // Reached only once a value has been stored, so an option whose value was refused does not count
  // as used.
  Use& use = uses_[*index];
  (name == option.name ? use.usedLong : use.usedShort) = true;
  *more = true;
  return Error();
}

Error FlagSet::checkTwoForms() const {
  for (std::size_t i = 0; i < options_.size(); ++i) {
    if (uses_[i].usedLong && uses_[i].usedShort) {
      return Error::failure("Cannot use two forms of the same flag: " + options_[i].shortName + " " + options_[i].name);
    }
  }
  return Error();
}

Error FlagSet::checkRequired() const {
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < options_.size(); ++i) {
    // Use counts, not content: `--name=` stores an empty text and still meets the requirement.
    if (options_[i].required && !uses_[i].usedLong && !uses_[i].usedShort) {
      missing.push_back(options_[i].name);
    }
  }
  if (missing.empty()) {
    return Error();
  }
  if (missing.size() == 1) {
    return Error::failure("Required flag \"" + missing.front() + "\" not set");
  }
  std::string joined;
  for (const std::string& name : missing) {
    joined += (joined.empty() ? "" : ", ") + name;
  }
  return Error::failure("Required flags \"" + joined + "\" not set");
}

}  // namespace tarvane::cli
