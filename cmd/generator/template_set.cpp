/*
 * Parses the template files carried in the program into the set a run renders from, and turns a
 * Generator's fields into the values those templates read.
 */
#include "cmd/generator/template_set.h"

#include <algorithm>
#include <string>

#include "cmd/generator/generator.h"

namespace tarvane {

Error buildTemplateSet(const std::vector<EmbeddedTemplate>& files, TemplateSet* set) {
  if (files.empty()) return Error::failure("template: no template files are carried in this program");
  std::vector<const EmbeddedTemplate*> ordered;
  for (const EmbeddedTemplate& file : files) ordered.push_back(&file);
  // Sorting pointers leaves the caller's list as it is and makes the set's order independent of
  // the order the files were carried in.
  std::sort(ordered.begin(), ordered.end(),
            [](const EmbeddedTemplate* a, const EmbeddedTemplate* b) { return a->path < b->path; });
  for (const EmbeddedTemplate* file : ordered) {
    // Without a slash rfind gives npos, which wraps to 0 when 1 is added, so the whole path
    // becomes the name.
    std::string name(file->path.substr(file->path.rfind('/') + 1));
    tmpl::Template parsed;
    if (Error error = tmpl::Template::parse(name, file->bytes, &parsed); error.failed()) return error;
    set->push_back(std::move(parsed));
  }
  return {};
}

tmpl::Value templateData(const Generator& generator) {
  return tmpl::Value(tmpl::Value::Fields{
      {"Name", generator.Name},
      {"Output", generator.Output},
      {"Targets", generator.Targets},
      {"Module", generator.Module},
      {"Image", generator.Image},
      {"Embed", generator.Embed},
      {"Workdir", generator.Workdir},
      {"Env", generator.Env},
      {"Volumes", generator.Volumes},
  });
}

}  // namespace tarvane
