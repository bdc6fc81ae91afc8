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

FlagSet::FlagSet(std::vector<Option> options)
    : storage_(options.size()), options_(std::move(options)), uses_(options_.size()) {
  for (std::size_t i = 0; i < options_.size(); ++i) {
    Option& option = options_[i];
    if (option.shortName == option.name) throw std::logic_error("flag redefined: " + option.name);
    for (const std::string* name : {&option.name, &option.shortName}) {
      if (name->empty()) continue;
      for (std::size_t j = 0; j < i; ++j) {
        if (options_[j].name == *name || options_[j].shortName == *name) {
          throw std::logic_error("flag redefined: " + *name);
        }
      }
    }
    if (std::holds_alternative<std::monostate>(option.binding)) {
      switch (option.kind) {
        case OptionKind::text: option.binding = &storage_[i].text; break;
        case OptionKind::boolean: option.binding = &storage_[i].boolean; break;
        case OptionKind::textList: option.binding = &storage_[i].list; break;
      }
    }
    const bool fits = (option.kind == OptionKind::text && std::holds_alternative<std::string*>(option.binding)) ||
                      (option.kind == OptionKind::boolean && std::holds_alternative<bool*>(option.binding)) ||
                      (option.kind == OptionKind::textList && std::holds_alternative<TextList*>(option.binding));
    if (!fits) throw std::logic_error("flag " + option.name + " is bound to a variable of another kind");
  }
}

std::optional<std::size_t> FlagSet::find(std::string_view name) const {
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

  if (option.kind == OptionKind::boolean) {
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
    if (option.kind == OptionKind::text) {
      *std::get<std::string*>(option.binding) = std::move(value);
    } else {
      std::get<TextList*>(option.binding)->append(std::move(value));
    }
  }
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

std::string FlagSet::text(std::string_view name) const {
  const std::optional<std::size_t> index = find(name);
  std::string* const* bound = index ? std::get_if<std::string*>(&options_[*index].binding) : nullptr;
  return bound ? **bound : std::string();
}

bool FlagSet::boolean(std::string_view name) const {
  const std::optional<std::size_t> index = find(name);
  bool* const* bound = index ? std::get_if<bool*>(&options_[*index].binding) : nullptr;
  return bound && **bound;
}

TextList FlagSet::textList(std::string_view name) const {
  const std::optional<std::size_t> index = find(name);
  TextList* const* bound = index ? std::get_if<TextList*>(&options_[*index].binding) : nullptr;
  return bound ? **bound : TextList();
}

bool FlagSet::isSet(std::string_view name) const {
  const std::optional<std::size_t> index = find(name);
  return index && (uses_[*index].usedLong || uses_[*index].usedShort);
}

}  // namespace tarvane::cli
