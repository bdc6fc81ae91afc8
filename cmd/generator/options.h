#pragma once

// The command-line options and the fields of the settings record that they
// fill, described once: as Go's flag package binds each flag to its variable,
// each row binds an option to its field, so a new option is one row and no
// lookup by a spelled-out name can silently find nothing. The front end, the
// value checks, the fuzzer and the tests all read this table.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cmd/generator/generator.h"
#include "platform/base/error.h"
#include "platform/cli/flag_set.h"

namespace tarvane {

struct GeneratorOption {
  using Field = std::variant<std::string Generator::*, bool Generator::*, TextList Generator::*>;
  cli::Option option;  // its kind follows from the field's type
  Field field;
};

// The nine options, in the help screen's order.
const std::vector<GeneratorOption>& generatorOptions();

// The options alone, for the command-line parser.
std::vector<cli::Option> commandLineOptions();

// A record with every field taken from the option bound to it: a text or
// boolean option not given, the empty text or false; a list option not
// given, an absent list.
Generator recordFrom(const cli::FlagSet& set);

// How the user writes the option bound to `field`: "--image" for
// &Generator::Image.
std::string flagOf(const GeneratorOption::Field& field);

// The refusal of a value before anything is created: `--image "V" cannot be
// used: REASON`, the value quoted as Go quotes it.
Error refuseValue(const GeneratorOption::Field& field, std::string_view value, std::string_view reason);

}  // namespace tarvane
