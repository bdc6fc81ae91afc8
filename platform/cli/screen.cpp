/*
 * Builds the help texts and works out the name the program was started by. helpScreen and
 * helpCommandScreen first write their text with a tab between the left column and its description,
 * then pass the whole through alignColumns. That collects consecutive lines with a tab and has
 * flushGroup pad them to a common width. Headings and blank lines hold no tab, so commands and
 * options are aligned separately.
 */
#include "platform/cli/screen.h"

#include <algorithm>

#include "platform/cli/application.h"
#include "platform/files/files.h"
#include "platform/text/utf8.h"

namespace tarvane::cli {

namespace {

constexpr std::size_t padding = 2;

// `whole` is a view into the text given to alignColumns, so a Line must not outlive that text.
struct Line {
  std::string_view whole;  // without its line end
  bool ended;              // followed by a line end
  std::size_t tab;         // npos: no column
};

void flushGroup(const std::vector<Line>& group, std::string* out) {
  std::size_t width = 0;
  for (const Line& line : group) {
    width = std::max(width, text::runeCount(line.whole.substr(0, line.tab)));
  }
  width += padding;
  for (const Line& line : group) {
    const std::string_view left = line.whole.substr(0, line.tab);
    *out += left;
    // The width is the longest left part plus two, so the subtraction cannot wrap. With `a` and
    // `longer` it is 8: `a` gets seven blanks, `longer` two.
    out->append(width - text::runeCount(left), ' ');
    *out += line.whole.substr(line.tab + 1);
    if (line.ended) {
      out->push_back('\n');
    }
  }
}

}  // namespace

std::string alignColumns(std::string_view text) {
  std::string out;
  std::vector<Line> group;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    Line line{text.substr(0, end), end != std::string_view::npos, 0};
    line.tab = line.whole.find('\t');
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.tab != std::string_view::npos) {
      group.push_back(line);
      continue;
    }
    flushGroup(group, &out);
    group.clear();
    out += line.whole;
    if (line.ended) {
      out.push_back('\n');
    }
  }
  // A text may end inside a run, whose lines are still waiting here; an empty group writes
  // nothing.
  flushGroup(group, &out);
  return out;
}

std::string invocationName(std::string_view word, std::string_view separators, bool drivePrefix) {
  // The drive goes first because `C:tarvane.exe` has no separator to cut at. Only a single letter
  // before the colon counts, so `tar:vane` stays whole.
  if (drivePrefix && word.size() >= 2 && word[1] == ':' &&
      ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z'))) {
    word.remove_prefix(2);
  }
  const std::size_t last = word.find_last_of(separators);
  if (last != std::string_view::npos) {
    word.remove_prefix(last + 1);
  }
  return std::string(word);
}

std::string hostInvocationName(std::string_view word) {
  if (files::separator() == '\\') {
    return invocationName(word, "\\/", true);
  }
  return invocationName(word, "/", false);
}

std::string optionColumn(const Option& option) {
  std::string column;
  for (const std::string& name : {option.name, option.shortName}) {
    if (name.empty()) {
      continue;
    }
    if (!column.empty()) {
      column += ", ";
    }
    column += (name.size() > 1 ? "--" : "-") + name;
    if (!option.isSwitch()) {
      column += " value";
    }
  }
  return column;
}

std::string helpScreen(const ScreenText& text, const std::vector<Option>& options) {
  std::string screen = "NAME:\n   " + text.name + " - " + text.usage + "\n\n";
  screen += "USAGE:\n   " + text.invocation + " [global options] command [command options] [arguments...]\n\n";
  screen += "COMMANDS:\n   " + std::string(helpCommandNames) + "\t" + helpCommandUsage + "\n\n";
  screen += "GLOBAL OPTIONS:\n";
  for (const Option& option : options) {
    screen += "   " + optionColumn(option) + "\t" + option.usage;
    // The default is fixed text: the bound variable is not read, so options with null bindings can
    // be shown.
    if (option.isSwitch()) {
      screen += " (default: false)";
    }
    screen += "\n";
  }
  return alignColumns(screen);
}

std::string helpCommandScreen(const ScreenText& text) {
  const Option help = helpOption();
  std::string screen = "NAME:\n   " + text.invocation + " help - " + helpCommandUsage + "\n\n";
  screen += "USAGE:\n   " + text.invocation + " help [command options] [command]\n\n";
  screen += "OPTIONS:\n   " + optionColumn(help) + "\t" + help.usage + " (default: false)\n   \n";
  return alignColumns(screen);
}

}  // namespace tarvane::cli
