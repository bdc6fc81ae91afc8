#pragma once

// The command-line options and the fields of the settings record that they
// fill, described once: as Go's flag package binds each flag to its variable,
// each row binds an option to its field, and says the field's name in the
// templates' data and its default, so a new option is one row and no lookup
// by a spelled-out name can silently find nothing. The parser writes through
// the rows, the template data and the defaults are made from them, and the
// value checks, the fuzzer and the tests read them.

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cmd/generator/record/generator.h"
#include "platform/base/error.h"
#include "platform/cli/flag_set.h"
#include "platform/template/template.h"

namespace tarvane {

// Where the defaults come from: the process's surroundings.
struct DefaultSources {
  std::function<Error(std::string*)> currentDirectory;
  std::function<Error(std::string*)> accountName;
  std::string moduleHost;  // the first element of every default module path
};

struct GeneratorOption {
  using Field = std::variant<std::string Generator::*, bool Generator::*, TextList Generator::*>;
  // Completes the field once the command line is read: supplies the
  // default when none was given, and puts the value into the form the run
  // takes. It may read the fields of the rows above it.
  using Default = Error (*)(Generator* record, const DefaultSources& sources);

  cli::Option option;             // of the field's type; bound to a record by commandLineOptions
  Field field;                    // the record's field it fills
  std::string dataName;           // the field's name in the templates' data
  Default fillDefault = nullptr;  // none: the value as given
};

// The options, in the help screen's order.
const std::vector<GeneratorOption>& generatorOptions();

// The options for the command-line parser, each bound to its field of
// `*record`, which must outlive the parse.
std::vector<cli::Option> commandLineOptions(Generator* record);

// The templates' data of `generator`: each field under its row's data name,
// SavedImage, the image the recipe saves for Image (saved_image.h), and
// TargetLevels, the recipe's lines that give each target with a level of its
// own that level (targets/portable_levels.h).
tmpl::Value templateData(const Generator& generator);

// How the user writes the option bound to `field`: "--image" for
// &Generator::Image.
std::string flagOf(const GeneratorOption::Field& field);

// The refusal of a value before anything is created: `--image "V" cannot be
// used: REASON`, the value quoted as Go quotes it.
Error refuseValue(const GeneratorOption::Field& field, std::string_view value, std::string_view reason);

// The same refusal for what `source` names: an option as the user writes it,
// or an environment variable (`MAKEFLAGS "i" cannot be used: …`).
Error refuse(std::string_view source, std::string_view value, std::string_view reason);

}  // namespace tarvane
