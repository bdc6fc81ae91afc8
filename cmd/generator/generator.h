#pragma once

#include <string>

#include "platform/base/error.h"
#include "platform/base/text_list.h"

namespace tarvane {

// The settings of one run. The front end fills it, `Run` works from it, and
// every template reads it as its data; the field names are the templates'
// names for them.
struct Generator {
  std::string Name;
  std::string Output;  // forward-slash form
  TextList Targets;
  std::string Module;
  std::string Image;
  bool Embed = false;
  std::string Workdir;
  TextList Env;
  TextList Volumes;

  // Ensures the output directory, renders the project into a fresh scratch
  // directory, runs make there and removes the scratch directory again.
  // An interrupt during the run reaches the build tool, which is waited for;
  // the scratch directory is removed and the result is "interrupted" with
  // the conventional exit status (130 for SIGINT).
  Error Run() const;

  // Renders every template of the set into the existing directory `dest`.
  Error copyTemplates(const std::string& dest) const;
};

// Runs the build tool in `directory`: "cmd /c make" when the environment
// variable OS is exactly "Windows_NT", else "make".
Error make(const std::string& directory);

}  // namespace tarvane
