/*
 * Binds each command-line option to a member of the settings record in one static table and
 * derives the rest from its rows. commandLineOptions copies the option half of each row for the
 * parser; once a flag set has parsed the words, recordFrom reads each value by the option's long
 * name and stores it through the row's member pointer. flagOf searches the same rows from member
 * to option, and refuseValue uses it to name the option in an error.
 */
#include "cmd/generator/options.h"

#include <stdexcept>

#include "platform/text/go_quote.h"

namespace tarvane {

namespace {

// The cases are positions in the Field variant (text, boolean, list): reordering its alternatives
// would give options the wrong kind with no compile error.
cli::OptionKind kindOf(const GeneratorOption::Field& field) {
  switch (field.index()) {
    case 0: return cli::OptionKind::text;
    case 1: return cli::OptionKind::boolean;
    default: return cli::OptionKind::textList;
  }
}

GeneratorOption option(std::string name, std::string shortName, bool required, std::string usage,
                       GeneratorOption::Field field) {
  return {{std::move(name), std::move(shortName), kindOf(field), required, std::move(usage)}, field};
}

}  // namespace

const std::vector<GeneratorOption>& generatorOptions() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<GeneratorOption> options = {
      option("name", "", true, "name of your executable", &Generator::Name),
      option("image", "", true, "name of your docker image", &Generator::Image),
      option("embed", "", false, "embed a docker image in the binary", &Generator::Embed),
      option("workdir", "w", false, "mount the user's current directory in the image", &Generator::Workdir),
      option("env", "e", false, "whitelist environment variables", &Generator::Env),
      option("volume", "v", false, "bind mount a volume", &Generator::Volumes),
      option("output", "", false, "directory to output", &Generator::Output),
      option("target", "t", false, "platforms and architectures to target", &Generator::Targets),
      option("module", "", false, "name of generated golang module", &Generator::Module),
  };
  return options;
}

std::vector<cli::Option> commandLineOptions() {
  std::vector<cli::Option> options;
  for (const GeneratorOption& bound : generatorOptions()) options.push_back(bound.option);
  return options;
}

Generator recordFrom(const cli::FlagSet& set) {
  Generator record;
  for (const GeneratorOption& bound : generatorOptions()) {
    const std::string& name = bound.option.name;
    std::visit(
        [&](auto field) {
          using Value = std::remove_reference_t<decltype(record.*field)>;
          // The lambda is instantiated for each field type, so the choice must be made at compile
          // time: the assignments for the other types are discarded.
          if constexpr (std::is_same_v<Value, std::string>) {
            record.*field = set.text(name);
          } else if constexpr (std::is_same_v<Value, bool>) {
            record.*field = set.boolean(name);
          } else {
            record.*field = set.textList(name);
          }
        },
        bound.field);
  }
  return record;
}

std::string flagOf(const GeneratorOption::Field& field) {
  for (const GeneratorOption& bound : generatorOptions()) {
    // Variants compare their alternative before the pointer, so fields of different types never
    // match.
    if (bound.field == field) return "--" + bound.option.name;
  }
  // Every field of the record has its option; a field without one is a
  // mistake in the table above.
  throw std::logic_error("no option fills this field of the settings record");
}

Error refuseValue(const GeneratorOption::Field& field, std::string_view value, std::string_view reason) {
  return Error::failure(flagOf(field) + " " + text::quote(value) + " cannot be used: " + std::string(reason));
}

}  // namespace tarvane
