#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/cli/flag_set.h"

namespace tarvane::cli {

// The help command that every application has, and the help option that
// follows its own options, bound to `*shown` (none: for a screen only).
inline constexpr const char* helpCommandNames = "help, h";
inline constexpr const char* helpCommandUsage = "Shows a list of commands or help for one command";
Option helpOption(bool* shown = nullptr);

// A console application with one action and the help command.
struct Application {
  std::string name;
  std::string usage;            // one line, shown after the name
  std::vector<Option> options;  // the help option is added after these
  // Runs on an accepted command line; the options wrote their values into
  // the variables they are bound to.
  std::function<Error()> action;
};

// Runs `application` on `words` (the first is the path the program was
// started by). Help screens and usage announcements go to `out`, error texts
// to `err`. Returns the exit status: 0 on success and for help; 1 for a
// refused command line or a failed action; 3 for a help topic that does not
// exist; an error's own status when it carries one (a child's exit status).
int run(const Application& application, const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace tarvane::cli
