#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/template/template.h"

namespace tarvane {

// One entry of the template directory carried inside the executable.
struct EmbeddedEntry {
  std::string_view path;  // "templates" or "templates/NAME", '/' on every host
  bool isDirectory;
  std::string_view bytes;
};

// The template directory, generated at build time from cmd/templates.
const std::vector<EmbeddedEntry>& embeddedTemplates();

// Builds the process-wide template set from the entries matching "*/*", in
// ascending byte order of their paths, each named by its base name.
Error buildTemplateSet();

// The same from any entry list into `set`; the first failure is returned and
// `set` then holds the templates parsed before it.
Error buildTemplateSet(const std::vector<EmbeddedEntry>& entries, std::vector<tmpl::Template>* set);

// Whether `path` matches `pattern`, in which '*' stands for any run of
// characters other than '/' and every other character for itself.
bool matchesPattern(std::string_view pattern, std::string_view path);

// The set built by buildTemplateSet(), in name order.
const std::vector<tmpl::Template>& templateSet();

// The record as template data: each field under its own name.
tmpl::Value templateData(const struct Generator& generator);

}  // namespace tarvane
