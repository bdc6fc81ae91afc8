/*
 * Sorts pointers to the carried files, not the entries themselves, so the caller's vector stays as
 * it was.
 */
#include "cmd/generator/record/template_set.h"

#include <algorithm>
#include <string>

namespace tarvane {

Error buildTemplateSet(const std::vector<EmbeddedTemplate>& files, TemplateSet* set) {
  if (files.empty()) return Error::failure("template: no template files are carried in this program");
  std::vector<const EmbeddedTemplate*> ordered;
  for (const EmbeddedTemplate& file : files) ordered.push_back(&file);
  std::sort(ordered.begin(), ordered.end(),
            [](const EmbeddedTemplate* a, const EmbeddedTemplate* b) { return a->path < b->path; });
  for (const EmbeddedTemplate* file : ordered) {
    // Without a '/' in the path, rfind gives npos, and npos + 1 wraps to 0, so the whole path
    // becomes the name.
    std::string name(file->path.substr(file->path.rfind('/') + 1));
    tmpl::Template parsed;
    if (Error error = tmpl::Template::parse(name, file->bytes, &parsed); error.failed()) return error;
    set->push_back(std::move(parsed));
  }
  return {};
}

}  // namespace tarvane
