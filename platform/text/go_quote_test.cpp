#include "platform/text/go_quote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/template/template.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane::text {
namespace {

using namespace std::string_literals;
// The list form that printf "%#v" writes is read back by Go with the rest.
using tmpl::listLiteral;

struct LiteralCase {
  std::string element;
  std::string want;
};

// Every row of the literal table, then broken UTF-8, then the characters
// that look harmless but are not printable.
const std::vector<LiteralCase>& literalCases() {
  static const std::vector<LiteralCase> cases = {
      {"a\"b", R"("a\"b")"},
      {"C:\\tmp", R"("C:\\tmp")"},
      {"a\tb", R"("a\tb")"},
      {"line1\r\nline2", R"("line1\r\nline2")"},
      {"\x07\x01\x7f", R"("\a\x01\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"\xff", R"("\xff")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"'", R"("'")"},
      {"`", R"("`")"},
      {"", R"("")"},
      {"\b\f\v\x00\x1b\x1f ~"s, R"("\b\f\v\x00\x1b\x1f ~")"},
      // Cut short, at the end and before another character.
      {"\xf0\x9f\x98", R"("\xf0\x9f\x98")"},
      {"\xe2\x82x", R"("\xe2\x82x")"},
      {"\xc3", R"("\xc3")"},
      // Overlong forms.
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xc1\xbf", R"("\xc1\xbf")"},
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},
      {"\xf0\x80\x80\xaf", R"("\xf0\x80\x80\xaf")"},
      // Surrogates.
      {"\xed\xbf\xbf", R"("\xed\xbf\xbf")"},
      // Above U+10FFFF, and lead bytes that never start a sequence.
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"\xf5\x80\x80\x80", R"("\xf5\x80\x80\x80")"},
      {"\xf8\x88\x80\x80\x80", R"("\xf8\x88\x80\x80\x80")"},
      // Lone continuation bytes; a good character after a broken one.
      {"\x80", R"("\x80")"},
      {"a\xbf\xc3\xa9", "\"a\\xbf\xc3\xa9\""},
      // The edges of what decodes.
      {"\xc2\x80", R"("\u0080")"},
      {"\xc2\x9f", R"("\u009f")"},
      {"\xc2\xa1\xc3\xbf", "\"\xc2\xa1\xc3\xbf\""},
      {"\xc2\xad", R"("\u00ad")"},
      {"\xef\xbf\xbf", R"("\uffff")"},
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // U+FFFD itself is a symbol
      // Not printable: separators, format characters, private use, unassigned.
      {"\xe3\x80\x80", R"("\u3000")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xe2\x80\xa9", R"("\u2029")"},
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xee\x80\x80", R"("\ue000")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
      {"\xcd\xb8", R"("\u0378")"},
      {"\xf0\xae\xaf\xb0", R"("\U0002ebf0")"},
      // Printable above U+00FF: letters, marks, numbers, punctuation, symbols.
      {"\xe4\xb8\xad\xcc\x81\xd9\xa3\xe2\x80\x94\xe2\x82\xac",
       "\"\xe4\xb8\xad\xcc\x81\xd9\xa3\xe2\x80\x94\xe2\x82\xac\""},
      {"\xf0\x9f\xab\xa8", "\"\xf0\x9f\xab\xa8\""},  // U+1FAE8, new in Unicode 15.0
  };
  return cases;
}

TEST(GoQuote, Quote) {
  for (const LiteralCase& c : literalCases()) EXPECT_EQ(quote(c.element), c.want) << c.want;
}

TEST(GoQuote, PrintableBoundaries) {
  const std::vector<std::pair<char32_t, bool>> cases = {
      {0x1f, false},     {0x20, true},      {0x7e, true},        {0x7f, false},   {0xa0, false},   {0xa1, true},
      {0xac, true},      {0xad, false},     {0xae, true},        {0xff, true},    {0x100, true},   {0x377, true},
      {0x378, false},    {0x1f600, true},   {0x2ebf0, false},    {0x2ebe0, true}, {0x3134a, true}, {0xe0001, false},
      {0x10ffff, false}, {0x110000, false}, {0xffffffff, false},
  };
  for (const auto& [c, want] : cases) EXPECT_EQ(isPrintable(c), want) << std::hex << static_cast<unsigned long>(c);
}

// Byte strings of every kind: ASCII, stray continuations, lead bytes, bytes
// that never occur in UTF-8, and well-formed characters.
std::vector<std::string> randomTexts(std::size_t count) {
  std::mt19937 random(20261215);
  const std::vector<std::string> pieces = {
      "a",           "\"", "\\", "\n", "\x7f", "\x00"s, "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe3\x80\x80",
      "\xef\xbb\xbf"};
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    auto length = random() % 10;
    for (unsigned k = 0; k < length; ++k) {
      if (random() % 3 == 0) {
        text += pieces[random() % pieces.size()];
      } else {
        text += static_cast<char>(random() % 256);
      }
    }
    texts.push_back(text);
  }
  return texts;
}

TEST(GoQuote, UnquoteGivesBackTheBytes) {
  std::vector<std::string> texts = randomTexts(2000);
  for (const LiteralCase& c : literalCases()) texts.push_back(c.element);
  for (const std::string& text : texts) {
    std::string back;
    std::string literal = quote(text);
    ASSERT_TRUE(unquote(literal, &back)) << literal;
    EXPECT_EQ(back, text) << literal;
  }
}

TEST(GoQuote, UnquoteRefusesBadLiterals) {
  for (std::string bad : {"", "\"", "\"a", "a\"", "\"\\\"", "\"\\q\"", "\"\\x4\"", "\"\\ud800\"", "\"\\U00110000\"",
                          "\"\\400\"", "\"a\"b\"", "\"\n\"", "`a`b`", "'a'"}) {
    std::string text;
    EXPECT_FALSE(unquote(bad, &text)) << bad;
  }
  std::string text;
  ASSERT_TRUE(unquote("\"\\101\\x42\\u00e9\\U0001F600\"", &text));
  EXPECT_EQ(text, "AB\xc3\xa9\xf0\x9f\x98\x80");
  ASSERT_TRUE(unquote("`a\\n\r\nb`", &text));
  EXPECT_EQ(text, "a\\n\nb");
}

std::string hex(const std::string& bytes) {
  std::string out;
  char buffer[3];
  for (char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(c));
    out += buffer;
  }
  return out;
}

// The real Go compiler reads our literals back to the very same bytes, and
// its own %#v writes them as we do.
TEST(GoQuote, GoReadsTheLiteralsBack) {
  if (!testing::onPath("go")) MISSING_REAL_PART("go is not installed");
  std::vector<std::string> texts;
  for (const LiteralCase& c : literalCases()) texts.push_back(c.element);
  const std::size_t fixed = texts.size();
  for (const std::string& text : randomTexts(300)) texts.push_back(text);

  std::string source = "package main\n\nimport (\n\t\"encoding/hex\"\n\t\"fmt\"\n)\n\nvar texts = []string{\n";
  for (const std::string& text : texts) source += "\t" + quote(text) + ",\n";
  source += "}\n\nvar lists = [][]string{\n";
  const std::vector<TextList> lists = {TextList::absent(), TextList::of({}), TextList::of({"A"}),
                                       TextList::of({"A", "B=1", "a\"b\\\xff"})};
  for (const TextList& list : lists) source += "\t" + listLiteral(list) + ",\n";
  source +=
      "}\n\nfunc main() {\n"
      "\tfor _, s := range texts {\n\t\tfmt.Printf(\"%s %#v\\n\", hex.EncodeToString([]byte(s)), s)\n\t}\n"
      "\tfor _, l := range lists {\n\t\tfmt.Printf(\"%#v\\n\", l)\n\t}\n}\n";

  testing::TempDir dir("tarvane-literal");
  testing::writeFile(dir / "go.mod", "module roundtrip\n\ngo 1.19\n");
  testing::writeFile(dir / "main.go", source);
  testing::RunOptions options;
  options.directory = dir.path();
  options.environment = {
      {"GOFLAGS", "-mod=mod"},       {"GOPROXY", "off"}, {"GOCACHE", dir / "cache"}, {"GOPATH", dir / "gopath"},
      {"GO111MODULE", std::nullopt}, {"GOWORK", "off"},  {"CGO_ENABLED", "0"}};
  testing::RunResult result = testing::runProgram({"go", "run", "."}, options);
  ASSERT_EQ(result.status, 0) << result.err;

  std::istringstream lines(result.out);
  std::string line;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, line)) << "output ends early";
    std::string want = hex(texts[i]);
    EXPECT_EQ(line.substr(0, line.find(' ')), want) << quote(texts[i]);
    // Go's own tables may be of an older Unicode (U+1FAE8 is new in 15.0).
    if (i < fixed && texts[i] != "\xf0\x9f\xab\xa8") {
      EXPECT_EQ(line.substr(line.find(' ') + 1), quote(texts[i]));
    }
  }
  for (const TextList& list : lists) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, listLiteral(list));
  }
}

// The committed table is what the script makes from the Unicode data.
TEST(GoQuote, PrintableTableIsGenerated) {
  const std::string data = "/usr/share/unicode/UnicodeData.txt";
  if (!testing::pathExists(data)) MISSING_REAL_PART(data + " is missing (package unicode-data)");
  const std::string directory = testing::sourceDirectory() + "/platform/text";
  testing::RunResult result = testing::runProgram({"python3", directory + "/gen_printable_table.py", data});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out == testing::readFile(directory + "/printable_table.inc"))
      << "regenerate printable_table.inc with gen_printable_table.py";
}

}  // namespace
}  // namespace tarvane::text
