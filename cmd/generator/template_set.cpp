#include "cmd/generator/template_set.h"

#include <algorithm>
#include <string>

#include "cmd/generator/generator.h"

namespace tarvane {

namespace {

// The selection that finds the templates: one level below the top-level
// directory, which itself is not selected.
constexpr std::string_view kTemplatePattern = "*/*";

std::vector<tmpl::Template>& theSet() {
  static std::vector<tmpl::Template> set;
  return set;
}

}  // namespace

bool matchesPattern(std::string_view pattern, std::string_view path) {
  // Backtracking over the last '*' is enough: a '*' never crosses a '/', so
  // a failed match after it can only be retried within the same segment.
  std::size_t p = 0, s = 0;
  std::size_t starP = std::string_view::npos, starS = 0;
  while (s < path.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starS = s;
    } else if (p < pattern.size() && pattern[p] == path[s]) {
      ++p;
      ++s;
    } else if (starP != std::string_view::npos && path[starS] != '/') {
      p = starP + 1;
      s = ++starS;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Error buildTemplateSet(const std::vector<EmbeddedEntry>& entries, std::vector<tmpl::Template>* set) {
  std::vector<const EmbeddedEntry*> selected;
  for (const EmbeddedEntry& entry : entries) {
    if (matchesPattern(kTemplatePattern, entry.path)) selected.push_back(&entry);
  }
  if (selected.empty()) {
    return Error::failure("template: pattern matches no files: `" + std::string(kTemplatePattern) + "`");
  }
  std::sort(selected.begin(), selected.end(),
            [](const EmbeddedEntry* a, const EmbeddedEntry* b) { return a->path < b->path; });
  for (const EmbeddedEntry* entry : selected) {
    if (entry->isDirectory) return Error::failure("read " + std::string(entry->path) + ": is a directory");
    std::string_view path = entry->path;
    std::string name(path.substr(path.rfind('/') + 1));
    tmpl::Template parsed;
    if (Error error = tmpl::Template::parse(name, entry->bytes, &parsed); error.failed()) return error;
    set->push_back(std::move(parsed));
  }
  return {};
}

Error buildTemplateSet() {
  std::vector<tmpl::Template> set;
  if (Error error = buildTemplateSet(embeddedTemplates(), &set); error.failed()) return error;
  theSet() = std::move(set);
  return {};
}

const std::vector<tmpl::Template>& templateSet() { return theSet(); }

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
