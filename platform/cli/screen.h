#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/flag_set.h"

namespace tarvane::cli {

// Aligns columns as Go's text/tabwriter does with a padding of two blanks:
// in each run of consecutive lines that hold a tab, the text before the tab
// is filled with blanks to the run's longest such text plus two. Lengths
// are counted in code points. A line without a tab ends a run and is kept.
std::string alignColumns(std::string_view text);

// The name the program was started by: `word` without everything up to its
// last separator (any character of `separators`), and, with `drivePrefix`,
// without a leading "X:" drive as well.
std::string invocationName(std::string_view word, std::string_view separators, bool drivePrefix);

// invocationName by the host's path rules: '/' on POSIX hosts; '\', '/' and
// a drive prefix on Windows.
std::string hostInvocationName(std::string_view word);

// "--name value, -n value": the option column of a help screen.
std::string optionColumn(const Option& option);

struct ScreenText {
  std::string name;        // the application's name
  std::string usage;       // its one-line usage
  std::string invocation;  // the name the program was started by
};

// The application's help screen.
std::string helpScreen(const ScreenText& text, const std::vector<Option>& options);

// The help command's own screen.
std::string helpCommandScreen(const ScreenText& text);

}  // namespace tarvane::cli
