/*
 * Checks the option table from both ends: from option names to record fields, and from fields back
 * to the flags that error messages show. The parsing tests take the program's own path, where
 * commandLineOptions sets up a flag set, parse fills it and recordFrom turns it into a record.
 * Each parse gets a new flag set, so the tests share nothing but the constant table.
 */
#include "cmd/generator/options.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/cli/flag_set.h"

namespace tarvane {
namespace {

// The names as the help screen shows them, in its order.
TEST(GeneratorOptions, AreTheNineOptionsOfTheHelpScreen) {
  std::vector<std::string> names;
  for (const cli::Option& option : commandLineOptions()) {
    // An option with a short name is listed as "workdir/w", one without as plain "name".
    names.push_back(option.shortName.empty() ? option.name : option.name + "/" + option.shortName);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"name", "image", "embed", "workdir/w", "env/e", "volume/v", "output",
                                             "target/t", "module"}));
}

// Every option fills its own field and no other one, under its long and its
// short name, and every field of the record has exactly one option.
TEST(GeneratorOptions, EachOptionFillsItsOwnFieldAndNoOther) {
  for (const GeneratorOption& bound : generatorOptions()) {
    std::vector<std::string> names = {bound.option.name};
    if (!bound.option.shortName.empty()) names.push_back(bound.option.shortName);
    for (const std::string& name : names) {
      // A new set for each name, so that no value from an earlier round can hide a field left
      // unfilled.
      cli::FlagSet set(commandLineOptions());
      std::vector<std::string> words = {"-" + name};
      // A boolean option stands alone; the other kinds take the next word as their value.
      if (bound.option.kind != cli::OptionKind::boolean) words.push_back("value");
      // One option is given at a time, so parse has to succeed even where the required name or
      // image is missing.
      ASSERT_TRUE(set.parse(words).ok()) << name;
      const Generator filled = recordFrom(set);

      // Starts from the defaults and changes only the bound field, so the comparisons below also
      // catch a value that lands in a second field.
      Generator expected;
      std::visit(
          [&](auto field) {
            using Value = std::remove_reference_t<decltype(expected.*field)>;
            if constexpr (std::is_same_v<Value, std::string>) {
              expected.*field = "value";
            } else if constexpr (std::is_same_v<Value, bool>) {
              expected.*field = true;
            } else {
              expected.*field = TextList::of({"value"});
            }
          },
          bound.field);
      // Compared field by field so that a failure shows which one differs; a field added to the
      // record needs its own line here.
      EXPECT_EQ(filled.Name, expected.Name) << name;
      EXPECT_EQ(filled.Output, expected.Output) << name;
      EXPECT_EQ(filled.Targets, expected.Targets) << name;
      EXPECT_EQ(filled.Module, expected.Module) << name;
      EXPECT_EQ(filled.Image, expected.Image) << name;
      EXPECT_EQ(filled.Embed, expected.Embed) << name;
      EXPECT_EQ(filled.Workdir, expected.Workdir) << name;
      EXPECT_EQ(filled.Env, expected.Env) << name;
      EXPECT_EQ(filled.Volumes, expected.Volumes) << name;
    }
  }
  using Field = GeneratorOption::Field;
  // The set drops duplicates, so nine fields give nine entries only if their flags all differ;
  // flagOf throws for a field that has no option.
  std::set<std::string> flags;
  for (const Field& field : {Field(&Generator::Name), Field(&Generator::Output), Field(&Generator::Targets),
                             Field(&Generator::Module), Field(&Generator::Image), Field(&Generator::Embed),
                             Field(&Generator::Workdir), Field(&Generator::Env), Field(&Generator::Volumes)}) {
    flags.insert(flagOf(field));
  }
  EXPECT_EQ(flags.size(), 9u) << "two fields share one option";
}

TEST(GeneratorOptions, OptionsNotGivenLeaveEmptyFalseAndAbsent) {
  cli::FlagSet set(commandLineOptions());
  ASSERT_TRUE(set.parse({}).ok());
  const Generator record = recordFrom(set);
  EXPECT_EQ(record.Name, "");
  EXPECT_FALSE(record.Embed);
  // present() tells a list that was not given from one given empty.
  EXPECT_FALSE(record.Targets.present());
  EXPECT_FALSE(record.Env.present());
  EXPECT_FALSE(record.Volumes.present());
}

TEST(GeneratorOptions, RefusalsNameTheOptionAsTheUserWritesIt) {
  // The line break in the value comes out as a backslash and an n, which keeps the message on one
  // line.
  EXPECT_EQ(refuseValue(&Generator::Image, "a b\n", "why").text(), "--image \"a b\\n\" cannot be used: why");
  // The flag comes from the table row, not from the member's name: Targets gives "--target".
  EXPECT_EQ(flagOf(&Generator::Targets), "--target");
  EXPECT_EQ(flagOf(&Generator::Volumes), "--volume");
  EXPECT_EQ(flagOf(&Generator::Embed), "--embed");
}

}  // namespace
}  // namespace tarvane
