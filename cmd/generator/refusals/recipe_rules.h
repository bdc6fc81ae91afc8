#pragma once

#include "platform/base/error.h"

namespace tarvane {

struct Generator;

// Refuses a value that the build recipe would read as make or shell syntax
// rather than as text: the Makefile writes Name, Output, Module, Image and
// each target verbatim into assignments and command lines, so a line end, a
// comment or variable reference, or a shell separator, quote or redirection
// in one of them would change what the recipe runs. A name must not be empty
// or begin with a blank (make drops it), nor a module path begin with "~"
// (the shell expands it). The error names the option that supplied the value. Workdir, Env and Volumes reach only the
// launcher's source, as quoted literals, and are not checked.
Error checkRecipeValues(const Generator& generator);

}  // namespace tarvane
