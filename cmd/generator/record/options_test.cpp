#include "cmd/generator/record/options.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "cmd/generator/record/template_set.h"
#include "platform/cli/flag_set.h"
#include "platform/template/template.h"

namespace tarvane {
namespace {

// Converts to the type of any field: an aggregate takes as many of these as
// it has fields, so their count needs no list of names.
struct AnyField {
  template <class T>
  operator T() const;  // NOLINT(google-explicit-constructor): declared only, for the count
};

template <class T, class... Taken>
constexpr std::size_t fieldCount() {
  if constexpr (requires { T{Taken{}..., AnyField{}}; }) {
    return fieldCount<T, Taken..., AnyField>();
  } else {
    return sizeof...(Taken);
  }
}

// The value a test writes into the field of `row`, on the command line and
// into a record.
void setField(Generator* record, const GeneratorOption& row) {
  std::visit(
      [&](auto field) {
        using Value = std::remove_reference_t<decltype(record->*field)>;
        if constexpr (std::is_same_v<Value, std::string>) {
          record->*field = "value";
        } else if constexpr (std::is_same_v<Value, bool>) {
          record->*field = true;
        } else {
          record->*field = TextList::of({"value"});
        }
      },
      row.field);
}

// The names as the help screen shows them, in its order.
TEST(GeneratorOptions, AreTheHelpScreensOptionsInItsOrder) {
  Generator record;
  std::vector<std::string> names;
  for (const cli::Option& option : commandLineOptions(&record)) {
    names.push_back(option.shortName.empty() ? option.name : option.name + "/" + option.shortName);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"name", "image", "embed", "workdir/w", "env/e", "volume/v", "output",
                                             "target/t", "module"}));
}

// Every field of the record has its row, and every row its own field: a
// field added without a row (or a row that shares another's field) fails
// here. moduleIsDefault is the one field that no option sets.
TEST(GeneratorOptions, EveryFieldOfTheRecordHasExactlyOneRow) {
  std::set<std::string> flags;
  std::set<std::string> dataNames;
  for (const GeneratorOption& row : generatorOptions()) {
    EXPECT_EQ(flagOf(row.field), "--" + row.option.name) << "two rows share the field of --" << row.option.name;
    flags.insert(flagOf(row.field));
    EXPECT_FALSE(row.dataName.empty()) << row.option.name;
    dataNames.insert(row.dataName);
  }
  EXPECT_EQ(flags.size(), generatorOptions().size()) << "two rows share one field";
  EXPECT_EQ(dataNames.size(), generatorOptions().size()) << "two rows share one name in the template data";
  EXPECT_EQ(fieldCount<Generator>(), generatorOptions().size() + 1) << "a field of the record without its row";
}

// Every option fills its own field and no other one, under its long and its
// short name.
TEST(GeneratorOptions, EachOptionFillsItsOwnFieldAndNoOther) {
  for (const GeneratorOption& row : generatorOptions()) {
    std::vector<std::string> names = {row.option.name};
    if (!row.option.shortName.empty()) names.push_back(row.option.shortName);
    for (const std::string& name : names) {
      Generator filled;
      cli::FlagSet set(commandLineOptions(&filled));
      std::vector<std::string> words = {"-" + name};
      if (!row.option.isSwitch()) words.push_back("value");
      ASSERT_TRUE(set.parse(words).ok()) << name;

      Generator expected;
      setField(&expected, row);
      EXPECT_TRUE(filled == expected) << name << " filled another field than its own";
    }
  }
}

// Each row's field reaches the templates under the row's data name.
TEST(GeneratorOptions, EachFieldIsInTheTemplateDataUnderItsRowsName) {
  for (const GeneratorOption& row : generatorOptions()) {
    Generator record;
    setField(&record, row);
    const bool list = std::holds_alternative<TextList*>(row.option.binding);
    const std::string text = list ? "{{range ." + row.dataName + "}}<{{.}}>{{end}}" : "<{{." + row.dataName + "}}>";
    tmpl::Template probe;
    ASSERT_TRUE(tmpl::Template::parse("probe", text, &probe).ok()) << row.dataName;
    tmpl::StringWriter rendered;
    ASSERT_TRUE(probe.execute(rendered, templateData(record)).ok()) << row.dataName;
    EXPECT_EQ(rendered.text, row.option.isSwitch() ? "<true>" : "<value>") << row.dataName;
  }
}

TEST(GeneratorOptions, OptionsNotGivenLeaveEmptyFalseAndAbsent) {
  Generator record;
  cli::FlagSet set(commandLineOptions(&record));
  ASSERT_TRUE(set.parse({}).ok());
  EXPECT_EQ(record.Name, "");
  EXPECT_FALSE(record.Embed);
  EXPECT_FALSE(record.Targets.present());
  EXPECT_FALSE(record.Env.present());
  EXPECT_FALSE(record.Volumes.present());
  EXPECT_TRUE(record == Generator());
}

TEST(GeneratorOptions, RefusalsNameTheOptionAsTheUserWritesIt) {
  EXPECT_EQ(refuseValue(&Generator::Image, "a b\n", "why").text(), "--image \"a b\\n\" cannot be used: why");
  EXPECT_EQ(flagOf(&Generator::Targets), "--target");
  EXPECT_EQ(flagOf(&Generator::Volumes), "--volume");
  EXPECT_EQ(flagOf(&Generator::Embed), "--embed");
}

}  // namespace
}  // namespace tarvane
