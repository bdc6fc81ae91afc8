#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"

namespace tarvane::process {

// A child to start: argv[0] is looked up on the executable search path
// (`PATH`) unless it holds a directory part.
struct Command {
  std::vector<std::string> argv;
  std::string directory;  // working directory; empty keeps the program's own
};

// Starts the command with the program's own standard output, standard error
// and environment, standard input from the null device, and waits for it.
// Success when it exits with 0; Error::childExit(N) when it exits with N;
// the start failure otherwise. A program not found on the search path gives
// `exec: "NAME": executable file not found in %PATH%`.
Error run(const Command& command);

// Looks up `name` on the executable search path as `run` does.
// Returns the path to start, or nothing.
std::optional<std::string> lookPath(const std::string& name);

// The value of an environment variable; nothing when it is not set.
std::optional<std::string> lookupEnvironment(const std::string& name);

// The program's command-line words in UTF-8, the program path first. On
// Windows they are read from the wide command line, so that characters
// outside the ANSI code page survive; elsewhere they are argv as given.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace tarvane::process
