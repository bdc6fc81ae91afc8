#pragma once

// Shell completion scripts for bash, zsh and fish, made from the program's
// option rows at build time (completion_main.cpp), so that no list of
// options is written by hand. They complete the option names, a directory
// for --output, a path for --volume and the default targets for --target.

#include <string>
#include <vector>

#include "platform/cli/flag_set.h"

namespace tarvane {

std::string bashCompletion(const std::vector<cli::Option>& options);
std::string zshCompletion(const std::vector<cli::Option>& options);
std::string fishCompletion(const std::vector<cli::Option>& options);

}  // namespace tarvane
