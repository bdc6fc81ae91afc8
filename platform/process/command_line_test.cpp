#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process/command_line.h"

namespace tarvane::process {
namespace {

struct QuoteCase {
  const char* word;
  const char* quoted;
};

// The rules of the Windows C runtime: backslashes are literal unless a run of
// them ends in a double quote, where each one counts half.
TEST(QuoteArgument, KeepsEveryWordIntact) {
  const QuoteCase cases[] = {
      {"make", "make"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"a\tb", "\"a\tb\""},
      {"a\nb", "\"a\nb\""},
      {"C:\\Program Files\\Go", "\"C:\\Program Files\\Go\""},
      {"C:\\dir\\", "C:\\dir\\"},                              // no blank: backslashes stay as they are
      {"C:\\dir with blank\\", "\"C:\\dir with blank\\\\\""},  // the run before the closing quote doubles
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"", "\"\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},  // a\"b: two backslashes for the one, one for the quote
      {"a\\\\b c", "\"a\\\\b c\""},  // a run not before a quote stays single
      {"\\\\", "\\\\"},
      {"\\\\ ", "\"\\\\ \""},
      {"tr\\\\ail\\\\", "tr\\\\ail\\\\"},
      {"GOOS=windows", "GOOS=windows"},
      {"%PATH%", "%PATH%"},
      {"ünï cødé", "\"ünï cødé\""},
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(quoteArgument(c.word), c.quoted) << "word: [" << c.word << "]";
  }
}

TEST(CommandLine, QuotesTheProgramNameWithoutEscapes) {
  EXPECT_EQ(commandLine({"cmd", "/c", "make"}), "cmd /c make");
  EXPECT_EQ(commandLine({"C:\\Program Files\\tool.exe", "a b"}), "\"C:\\Program Files\\tool.exe\" \"a b\"");
  EXPECT_EQ(commandLine({"C:\\tools\\", "x"}), "C:\\tools\\ x");
  EXPECT_EQ(commandLine({"prog", "", "\"\""}), "prog \"\" \"\\\"\\\"\"");
  EXPECT_EQ(commandLine({}), "");
}

}  // namespace
}  // namespace tarvane::process
