#include "platform/cli/flag_set.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/go_quote.h"

namespace tarvane::cli {
namespace {

std::vector<Option> sampleOptions() {
  return {
      {"name", "", OptionKind::text, true, "name"},       {"image", "", OptionKind::text, true, "image"},
      {"embed", "", OptionKind::boolean, false, "embed"}, {"workdir", "w", OptionKind::text, false, "workdir"},
      {"env", "e", OptionKind::textList, false, "env"},   {"help", "h", OptionKind::boolean, false, "help"},
  };
}

// The set's values in one line: each option that was set, then the words
// left over.
std::string describe(const FlagSet& set) {
  std::string out;
  for (const Option& option : set.options()) {
    if (!set.isSet(option.name)) {
      continue;
    }
    out += option.name + "=";
    switch (option.kind) {
      case OptionKind::text: out += text::quote(set.text(option.name)); break;
      case OptionKind::boolean: out += set.boolean(option.name) ? "true" : "false"; break;
      case OptionKind::textList: {
        std::string items;
        const TextList list = set.textList(option.name);
        for (const std::string& item : list.items()) {
          items += (items.empty() ? "" : ",") + text::quote(item);
        }
        out += "[" + items + "]";
        break;
      }
    }
    out += " ";
  }
  out += "rest=[";
  for (std::size_t i = 0; i < set.positional().size(); ++i) {
    out += (i ? " " : "") + set.positional()[i];
  }
  return out + "]";
}

TEST(FlagSet, ParsesWordByWord) {
  struct Case {
    std::vector<std::string> words;
    std::string error;  // empty: accepted
    std::string state;
  };
  const Case cases[] = {
      {{}, "", "rest=[]"},
      {{"--name", "a", "-image=b"}, "", "name=\"a\" image=\"b\" rest=[]"},
      {{"-name", "a", "--image", "b"}, "", "name=\"a\" image=\"b\" rest=[]"},
      {{"--name=", "--image="}, "", "name=\"\" image=\"\" rest=[]"},
      {{"--name", ""}, "", "name=\"\" rest=[]"},
      {{"--name=a=b"}, "", "name=\"a=b\" rest=[]"},
      {{"--name", "a", "--name", "b"}, "", "name=\"b\" rest=[]"},
      // A value is the next word, whatever it looks like.
      {{"--name", "--image", "b"}, "", "name=\"--image\" rest=[b]"},
      {{"--name", "-"}, "", "name=\"-\" rest=[]"},
      // Short names and the double dash before them.
      {{"-w", "/src"}, "", "workdir=\"/src\" rest=[]"},
      {{"--w=/src"}, "", "workdir=\"/src\" rest=[]"},
      // Lists keep every use, in order, and split nothing.
      {{"-e", "A", "-e", "B"}, "", "env=[\"A\",\"B\"] rest=[]"},
      {{"-e", "a,b c", "-e="}, "", "env=[\"a,b c\",\"\"] rest=[]"},
      // Booleans.
      {{"-embed"}, "", "embed=true rest=[]"},
      {{"--embed=true"}, "", "embed=true rest=[]"},
      {{"--embed=T"}, "", "embed=true rest=[]"},
      {{"--embed", "--embed=0"}, "", "embed=false rest=[]"},
      {{"--embed=False"}, "", "embed=false rest=[]"},
      {{"--embed", "false", "--name", "a"}, "", "embed=true rest=[false --name a]"},
      {{"--embed=yes"}, "invalid boolean value \"yes\" for -embed: parse error", "rest=[]"},
      {{"--embed="}, "invalid boolean value \"\" for -embed: parse error", "rest=[]"},
      {{"--embed=a\"b\\c\td\x01\x7f\xff\xc3\xa9"},
       "invalid boolean value \"a\\\"b\\\\c\\td\\x01\\x7f\\xff\xc3\xa9\" for -embed: parse error",
       "rest=[]"},
      // Only printable characters stay as they are; U+00A0, U+0085 and
      // U+E000 are not, U+00E9 is.
      {{"--embed=\xc2\xa0\xc2\x85\xee\x80\x80\xf3\xa0\x80\x81\xc3\xa9"},
       "invalid boolean value \"\\u00a0\\u0085\\ue000\\U000e0001\xc3\xa9\" for -embed: parse error",
       "rest=[]"},
      // Where parsing ends.
      {{"--name", "a", "extra", "--embed"}, "", "name=\"a\" rest=[extra --embed]"},
      {{"--name", "a", "--", "--embed"}, "", "name=\"a\" rest=[--embed]"},
      {{"--", "--"}, "", "rest=[--]"},
      {{"-", "--embed"}, "", "rest=[- --embed]"},
      // Refusals; what came before stays set.
      {{"--name", "a", "---name", "x"}, "bad flag syntax: ---name", "name=\"a\" rest=[---name x]"},
      {{"--=x"}, "bad flag syntax: --=x", "rest=[--=x]"},
      {{"-=x"}, "bad flag syntax: -=x", "rest=[-=x]"},
      {{"--bogus"}, "flag provided but not defined: -bogus", "rest=[]"},
      {{"--bogus=1"}, "flag provided but not defined: -bogus", "rest=[]"},
      {{"--Name", "a"}, "flag provided but not defined: -Name", "rest=[a]"},
      {{"-we"}, "flag provided but not defined: -we", "rest=[]"},
      {{"--image", "b", "--name"}, "flag needs an argument: -name", "image=\"b\" rest=[]"},
      {{"-e"}, "flag needs an argument: -e", "rest=[]"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& word : c.words) line += " [" + word + "]";
    FlagSet set(sampleOptions());
    Error error = set.parse(c.words);
    EXPECT_EQ(error.text(), c.error) << "words:" << line;
    EXPECT_EQ(error.failed(), !c.error.empty()) << "words:" << line;
    EXPECT_EQ(describe(set), c.state) << "words:" << line;
  }
}

TEST(FlagSet, BothNamesShareOneValue) {
  FlagSet set(sampleOptions());
  ASSERT_TRUE(set.parse({"-w", "/src", "-e", "A"}).ok());
  EXPECT_EQ(set.text("workdir"), "/src");
  EXPECT_EQ(set.text("w"), "/src");
  EXPECT_TRUE(set.isSet("workdir"));
  EXPECT_EQ(set.textList("env"), TextList::of({"A"}));
  EXPECT_TRUE(set.checkTwoForms().ok());
}

TEST(FlagSet, UnusedListIsAbsent) {
  FlagSet set(sampleOptions());
  ASSERT_TRUE(set.parse({"--name", "a"}).ok());
  EXPECT_FALSE(set.textList("env").present());
  EXPECT_EQ(set.text("workdir"), "");
  EXPECT_FALSE(set.boolean("embed"));
}

TEST(FlagSet, RefusesTwoFormsOfOneOption) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  const Case cases[] = {
      {{"--env", "A", "-e", "B"}, "Cannot use two forms of the same flag: e env"},
      {{"-e", "B", "--env", "A"}, "Cannot use two forms of the same flag: e env"},
      {{"-h", "--help"}, "Cannot use two forms of the same flag: h help"},
      // The first option in declaration order is named.
      {{"-h", "--help", "-w", "x", "--workdir", "y"}, "Cannot use two forms of the same flag: w workdir"},
      {{"-w", "x", "-w", "y"}, ""},
  };
  for (const Case& c : cases) {
    FlagSet set(sampleOptions());
    ASSERT_TRUE(set.parse(c.words).ok());
    EXPECT_EQ(set.checkTwoForms().text(), c.error) << c.error;
  }
}

TEST(FlagSet, RequiredCheckNamesWhatIsMissing) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  const Case cases[] = {
      {{}, "Required flags \"name, image\" not set"},
      {{"--name", "a"}, "Required flag \"image\" not set"},
      {{"--image", "b"}, "Required flag \"name\" not set"},
      {{"--name=", "--image="}, ""},
  };
  for (const Case& c : cases) {
    FlagSet set(sampleOptions());
    ASSERT_TRUE(set.parse(c.words).ok());
    EXPECT_EQ(set.checkRequired().text(), c.error) << c.error;
  }
}

// A bound option's value is written into the caller's variable as the word
// is read, under either name; the lookups read it from there.
TEST(FlagSet, WritesIntoTheBoundVariables) {
  std::string name = "before";
  bool embed = false;
  TextList env;
  FlagSet set({{"name", "n", OptionKind::text, false, "name", &name},
               {"embed", "", OptionKind::boolean, false, "embed", &embed},
               {"env", "e", OptionKind::textList, false, "env", &env}});
  ASSERT_TRUE(set.parse({"-n", "a", "--env", "A", "-embed", "-e", "B", "rest"}).ok());
  EXPECT_EQ(name, "a");
  EXPECT_TRUE(embed);
  EXPECT_EQ(env, TextList::of({"A", "B"}));
  EXPECT_EQ(set.text("name"), "a");
  EXPECT_EQ(set.textList("e"), env);
  EXPECT_EQ(set.positional(), std::vector<std::string>{"rest"});
}

// Defining a name twice, or binding a variable of another kind, is the
// program's mistake: it fails at once, whichever of the two names clash.
TEST(FlagSet, ANameDefinedTwiceFailsAtOnce) {
  bool flag = false;
  const std::vector<std::vector<Option>> mistakes = {
      {{"name", "", OptionKind::text, false, "a"}, {"name", "", OptionKind::boolean, false, "b"}},
      {{"env", "e", OptionKind::textList, false, "a"}, {"exec", "e", OptionKind::text, false, "b"}},
      {{"e", "", OptionKind::text, false, "a"}, {"env", "e", OptionKind::textList, false, "b"}},
      {{"env", "e", OptionKind::textList, false, "a"}, {"e", "", OptionKind::boolean, false, "b"}},
      {{"same", "same", OptionKind::text, false, "a"}},
      {{"name", "", OptionKind::text, false, "a", &flag}},
  };
  for (const std::vector<Option>& options : mistakes) {
    EXPECT_THROW(FlagSet set(options), std::logic_error) << options.front().name;
  }
  EXPECT_NO_THROW(FlagSet set(sampleOptions()));
}

}  // namespace
}  // namespace tarvane::cli
