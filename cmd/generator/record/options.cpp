#include "cmd/generator/record/options.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "cmd/generator/record/saved_image.h"
#include "cmd/generator/targets/portable_levels.h"
#include "platform/files/files.h"
#include "platform/text/go_quote.h"

namespace tarvane {

namespace {

// A binding of the field's type that points nowhere yet: the option's kind.
cli::Binding unboundOf(const GeneratorOption::Field& field) {
  return std::visit(
      [](auto member) -> cli::Binding { return static_cast<decltype(&(std::declval<Generator&>().*member))>(nullptr); },
      field);
}

GeneratorOption option(std::string name, std::string shortName, bool required, std::string usage,
                       GeneratorOption::Field field, std::string dataName,
                       GeneratorOption::Default fillDefault = nullptr) {
  cli::Option parsed{std::move(name), std::move(shortName), required, std::move(usage), unboundOf(field)};
  return {std::move(parsed), field, std::move(dataName), fillDefault};
}

// Output in forward-slash form and absolute, "dist" when none is given. The
// recipe runs in the scratch directory, so a relative Output would put the
// launchers there, to be removed with it; it is resolved against the
// working directory instead.
Error defaultOutput(Generator* record, const DefaultSources& sources) {
  std::string& output = record->Output;
  if (!output.empty() && files::isAbsolute(files::fromSlash(output))) {
    output = files::toSlash(output);
    return {};
  }
  std::string directory;
  if (Error lookup = sources.currentDirectory(&directory); lookup.failed()) {
    return Error::failure(
        "cannot find the current working directory for the output directory (give --output as an absolute path): " +
        lookup.text());
  }
  const std::string relative = output.empty() ? std::string("dist") : files::fromSlash(output);
  output = files::toSlash(files::absolutePath(directory, relative));
  return {};
}

Error defaultTargets(Generator* record, const DefaultSources&) {
  if (record->Targets.empty()) {
    record->Targets = TextList::of({"darwin/amd64", "darwin/arm64", "linux/amd64", "windows/amd64"});
  }
  return {};
}

// "CORP\builder" becomes "CORP-builder": one path element of a module path.
std::string modulePathElement(std::string account) {
  for (char& c : account) {
    if (c == '\\' || c == '/') c = '-';
  }
  return account;
}

// HOST/ACCOUNT/NAME when no --module is given.
Error defaultModule(Generator* record, const DefaultSources& sources) {
  if (!record->Module.empty()) return {};
  std::string account;
  if (Error lookup = sources.accountName(&account); lookup.failed()) {
    return Error::failure("cannot find the current user's account name for the default module path (give --module): " +
                          lookup.text());
  }
  record->Module = sources.moduleHost + "/" + modulePathElement(std::move(account)) + "/" + record->Name;
  record->moduleIsDefault = true;
  return {};
}

}  // namespace

const std::vector<GeneratorOption>& generatorOptions() {
  static const std::vector<GeneratorOption> options = {
      option("name", "", true, "name of your executable", &Generator::Name, "Name"),
      option("image", "", true, "name of your docker image", &Generator::Image, "Image"),
      option("embed", "", false, "embed a docker image in the binary", &Generator::Embed, "Embed"),
      option("workdir", "w", false, "mount the user's current directory in the image", &Generator::Workdir, "Workdir"),
      option("env", "e", false, "whitelist environment variables", &Generator::Env, "Env"),
      option("volume", "v", false, "bind mount a volume", &Generator::Volumes, "Volumes"),
      option("output", "", false, "directory to output", &Generator::Output, "Output", defaultOutput),
      option("target", "t", false, "platforms and architectures to target", &Generator::Targets, "Targets",
             defaultTargets),
      option("module", "", false, "name of generated golang module", &Generator::Module, "Module", defaultModule),
  };
  return options;
}

std::vector<cli::Option> commandLineOptions(Generator* record) {
  std::vector<cli::Option> options;
  for (const GeneratorOption& row : generatorOptions()) {
    cli::Option bound = row.option;
    bound.binding = std::visit([record](auto field) -> cli::Binding { return &(record->*field); }, row.field);
    options.push_back(std::move(bound));
  }
  return options;
}

namespace {

// The recipe's target-specific assignments of the targets with a level of
// their own, a line per setting and value: "windows/arm freebsd/arm: export
// GOARM = 7".
TextList targetLevelLines() {
  std::vector<std::pair<std::string, std::string>> lines;  // the assignment, then its targets
  for (const PortableLevel& level : portableLevels()) {
    if (level.target.starts_with("*/")) continue;
    const std::string assignment = "export " + std::string(level.key) + " = " + std::string(level.value);
    auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& known) { return known.first == assignment; });
    if (line == lines.end()) line = lines.insert(lines.end(), {assignment, ""});
    line->second += (line->second.empty() ? "" : " ") + level.target;
  }
  std::vector<std::string> text;
  for (const auto& [assignment, targets] : lines) text.push_back(targets + ": " + assignment);
  return TextList::of(std::move(text));
}

}  // namespace

tmpl::Value templateData(const Generator& generator) {
  tmpl::Value::Fields fields;
  for (const GeneratorOption& row : generatorOptions()) {
    std::visit([&](auto field) { fields.emplace(row.dataName, tmpl::Value(generator.*field)); }, row.field);
  }
  fields.emplace("SavedImage", tmpl::Value(savedImageOf(generator.Image).text));
  fields.emplace("TargetLevels", tmpl::Value(targetLevelLines()));
  return tmpl::Value(std::move(fields));
}

std::string flagOf(const GeneratorOption::Field& field) {
  for (const GeneratorOption& row : generatorOptions()) {
    if (row.field == field) return "--" + row.option.name;
  }
  // Every field of the record has its option; a field without one is a
  // mistake in the table above.
  throw std::logic_error("no option fills this field of the settings record");
}

Error refuseValue(const GeneratorOption::Field& field, std::string_view value, std::string_view reason) {
  return refuse(flagOf(field), value, reason);
}

Error refuse(std::string_view source, std::string_view value, std::string_view reason) {
  return Error::failure(std::string(source) + " " + text::quote(value) + " cannot be used: " + std::string(reason));
}

}  // namespace tarvane
