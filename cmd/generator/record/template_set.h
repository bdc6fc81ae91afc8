#pragma once

#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/template/template.h"

namespace tarvane {

// One template file carried inside the executable.
struct EmbeddedTemplate {
  std::string_view path;  // "templates/NAME", '/' on every host
  std::string_view bytes;
};

// The template files, generated at build time from cmd/templates, in
// ascending byte order of their paths.
const std::vector<EmbeddedTemplate>& embeddedTemplates();

// The parsed templates of one program run, each named by its file's base
// name, in the order of their paths. `main` builds it once and hands it to
// what renders.
using TemplateSet = std::vector<tmpl::Template>;

// Parses `files` into `set`, in ascending byte order of their paths; the
// first failure is returned and `set` then holds the templates parsed before
// it. No file at all is a failure too: the program would render nothing.
Error buildTemplateSet(const std::vector<EmbeddedTemplate>& files, TemplateSet* set);

}  // namespace tarvane
