#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/generator/record/template_set.h"
#include "platform/base/error.h"
#include "platform/base/text_list.h"
#include "platform/process/process.h"

namespace tarvane {

// The settings of one run. The command line fills it through the option
// table (options.h), which binds each option to its field and gives the
// field's name in the templates' data; `Run` works from it.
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
  // Module was made by its default from the account name and Name, not
  // given: a refusal of it says so and asks for --module. No option sets it.
  bool moduleIsDefault = false;

  bool operator==(const Generator&) const = default;

  // The points of a run, in order, at which `Run` tells an observer that it
  // is about to take its next step.
  enum class Step {
    outputReady,  // next: the scratch directory
    rendered,     // next: make
    built,        // make and the check of the launchers ended; next: the removal
  };

  // Refuses values that the tools would misread, ensures the output
  // directory, renders the project into a fresh scratch directory, runs make
  // there, checks with Embed the image archive that the launchers carry
  // (archive_check.h) and that every launcher asked for was written, and
  // removes the scratch directory again. An interrupt during the run reaches
  // every process of the build, which is waited for; the scratch directory is
  // removed and the result is "interrupted" with the conventional exit
  // status (130 for SIGINT), also when the interrupt came after make.
  // The project is rendered from `templates`, the program's template set.
  Error Run(const TemplateSet& templates) const;
  // The same, telling `observe` of each step: a test can act at a known point.
  // A failed allocation anywhere in the run fails it with kOutOfMemory,
  // status 1, the scratch directory removed as on any other failure.
  Error Run(const TemplateSet& templates, const std::function<void(Step)>& observe) const;

  // Renders every template of `templates` into the existing directory `dest`.
  Error copyTemplates(const TemplateSet& templates, const std::string& dest) const;

 private:
  Error run(const TemplateSet& templates, const std::function<void(Step)>& observe,
            const process::InterruptScope& interrupts) const;
};

// What a run that could not allocate memory says.
inline constexpr std::string_view kOutOfMemory =
    "out of memory: the run stopped where it could not allocate what it needed";

}  // namespace tarvane
