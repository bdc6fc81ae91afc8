/*
 * Drives FlagSet with small tables of words and compares the outcome with plain text. Most tests
 * use the options of sampleOptions, whose bindings point into a Values object, and call parse
 * before they look at anything else. describe turns those variables and the positional words into
 * one line, so a parsing case states the whole outcome, even after an error. Other tests build
 * tables of their own to check binding and the constructor's refusals.
 */
#include "platform/cli/flag_set.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/go_quote.h"

namespace tarvane::cli {
namespace {

// The variables of the sample options; a text still holding `unset` was not
// given (no word of a test holds a NUL byte).
const std::string unset("\0", 1);
// The options of sampleOptions point at these members, so a Values object must stay in place and
// outlive any parsing done with them. The texts start as `unset` because an empty text is a value
// that a command line can give.
struct Values {
  std::string name = unset;
  std::string image = unset;
  bool embed = false;
  std::string workdir = unset;
  TextList env;
  bool help = false;
};

// The order matters to the expectations: checkRequired lists name before image, and checkTwoForms
// names workdir before help, because both walk the table from its start.
std::vector<Option> sampleOptions(Values* v) {
  return {
      {"name", "", true, "name", &v->name},     {"image", "", true, "image", &v->image},
      {"embed", "", false, "embed", &v->embed}, {"workdir", "w", false, "workdir", &v->workdir},
      {"env", "e", false, "env", &v->env},      {"help", "h", false, "help", &v->help},
  };
}

// The values in one line: each text given, each switch that is on, each
// list used, then the words left over.
std::string describe(const Values& v, const FlagSet& set) {
  std::string out;
  // The first pair is spelled out to give the list its element type; the braces after it carry
  // none and are converted to that type.
  for (const auto& [name, value] : {std::pair{"name", &v.name}, {"image", &v.image}}) {
    if (*value != unset) out += std::string(name) + "=" + text::quote(*value) + " ";
  }
  if (v.embed) out += "embed=true ";
  if (v.workdir != unset) out += "workdir=" + text::quote(v.workdir) + " ";
  if (v.env.present()) {
    std::string items;
    // Quoting keeps the borders of items visible: the one item `a,b c` would otherwise look like
    // two.
    for (const std::string& item : v.env.items()) items += (items.empty() ? "" : ",") + text::quote(item);
    out += "env=[" + items + "] ";
  }
  if (v.help) out += "help=true ";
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
  // A state is expected for refused lines too, since parse keeps what it stored before the error.
  // A word with bad syntax is still in rest, but an unknown option has already been taken out:
  // `--Name a` leaves only `a`. `-we` is looked up as one name, not as w and e together.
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
      {{"--embed", "--embed=0"}, "", "rest=[]"},
      {{"--embed=False"}, "", "rest=[]"},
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
    // Each case needs fresh variables and a fresh set, as parse resets neither the bound variables
    // nor the recorded uses.
    Values values;
    FlagSet set(sampleOptions(&values));
    Error error = set.parse(c.words);
    EXPECT_EQ(error.text(), c.error) << "words:" << line;
    EXPECT_EQ(error.failed(), !c.error.empty()) << "words:" << line;
    EXPECT_EQ(describe(values, set), c.state) << "words:" << line;
  }
}

TEST(FlagSet, BothNamesShareOneValue) {
  Values values;
  FlagSet set(sampleOptions(&values));
  // `-w` stores /src and `--workdir` then replaces it with /b, while the list takes A and B in
  // turn. parse accepts the mix of names; only checkTwoForms refuses it.
  ASSERT_TRUE(set.parse({"-w", "/src", "--workdir", "/b", "-e", "A", "--env", "B"}).ok());
  EXPECT_EQ(values.workdir, "/b");
  EXPECT_EQ(values.env, TextList::of({"A", "B"}));
}

TEST(FlagSet, UnusedListIsAbsent) {
  TextList env;
  FlagSet set({{"env", "e", false, "env", &env}});
  // With no words parse ends in its first round and never touches the list.
  ASSERT_TRUE(set.parse({}).ok());
  EXPECT_FALSE(env.present());
}

TEST(FlagSet, RefusesTwoFormsOfOneOption) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  // The message puts the short name first, whichever was typed first. Using one name twice is no
  // clash, so the last case expects no error.
  const Case cases[] = {
      {{"--env", "A", "-e", "B"}, "Cannot use two forms of the same flag: e env"},
      {{"-e", "B", "--env", "A"}, "Cannot use two forms of the same flag: e env"},
      {{"-h", "--help"}, "Cannot use two forms of the same flag: h help"},
      // The first option in declaration order is named.
      {{"-h", "--help", "-w", "x", "--workdir", "y"}, "Cannot use two forms of the same flag: w workdir"},
      {{"-w", "x", "-w", "y"}, ""},
  };
  for (const Case& c : cases) {
    Values values;
    FlagSet set(sampleOptions(&values));
    ASSERT_TRUE(set.parse(c.words).ok());
    EXPECT_EQ(set.checkTwoForms().text(), c.error) << c.error;
  }
}

TEST(FlagSet, RequiredCheckNamesWhatIsMissing) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  // One missing name gives the singular message, two give the plural one. Empty values count as
  // given, so the last case passes.
  const Case cases[] = {
      {{}, "Required flags \"name, image\" not set"},
      {{"--name", "a"}, "Required flag \"image\" not set"},
      {{"--image", "b"}, "Required flag \"name\" not set"},
      {{"--name=", "--image="}, ""},
  };
  for (const Case& c : cases) {
    Values values;
    FlagSet set(sampleOptions(&values));
    ASSERT_TRUE(set.parse(c.words).ok());
    EXPECT_EQ(set.checkRequired().text(), c.error) << c.error;
  }
}

// A bound option's value is written into the caller's variable as the word
// is read, under either name.
TEST(FlagSet, WritesIntoTheBoundVariables) {
  std::string name = "before";
  bool embed = false;
  TextList env;
  FlagSet set(
      {{"name", "n", false, "name", &name}, {"embed", "", false, "embed", &embed}, {"env", "e", false, "env", &env}});
  // `-embed` takes no value, so the `-e` after it is read as the next option; `rest` has no dash
  // and ends the parsing.
  ASSERT_TRUE(set.parse({"-n", "a", "--env", "A", "-embed", "-e", "B", "rest"}).ok());
  EXPECT_EQ(name, "a");
  EXPECT_TRUE(embed);
  EXPECT_EQ(env, TextList::of({"A", "B"}));
  EXPECT_EQ(set.positional(), std::vector<std::string>{"rest"});
}

// Defining a name twice, or an option bound to no variable, is the
// program's mistake: it fails at once, whichever of the two names clash.
TEST(FlagSet, ANameDefinedTwiceOrAnUnboundOptionFailsAtOnce) {
  std::string text;
  bool flag = false;
  TextList list;
  // The clashes cover long against long, short against short, long against short in both orders,
  // and one option repeating its own name. The null pointers are cast because a bare nullptr would
  // fit all three kinds of Binding and make the choice ambiguous.
  const std::vector<std::vector<Option>> mistakes = {
      {{"name", "", false, "a", &text}, {"name", "", false, "b", &flag}},
      {{"env", "e", false, "a", &list}, {"exec", "e", false, "b", &text}},
      {{"e", "", false, "a", &text}, {"env", "e", false, "b", &list}},
      {{"env", "e", false, "a", &list}, {"e", "", false, "b", &flag}},
      {{"same", "same", false, "a", &text}},
      {{"name", "", false, "a", static_cast<std::string*>(nullptr)}},
      {{"embed", "", false, "a", static_cast<bool*>(nullptr)}},
  };
  for (const std::vector<Option>& options : mistakes) {
    EXPECT_THROW(FlagSet set(options), std::logic_error) << options.front().name;
  }
  // Three of these options have no short name, which must not count as a name defined twice.
  Values values;
  EXPECT_NO_THROW(FlagSet set(sampleOptions(&values)));
}

}  // namespace
}  // namespace tarvane::cli
