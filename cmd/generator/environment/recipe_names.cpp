/*
 * Scans a makefile line by line, without running make, and collects the variables it gives a value
 * to. recipeNames tries a line first as an ordinary assignment, then hands it to targetAssignment;
 * a line that neither accepts may still be a rule, which decides how the tab lines after it are
 * read. Both work on views into the caller's text and copy only the names, targets and values they
 * store. carriedRecipeNames runs the scan on the built-in template and keeps the result for later
 * calls.
 */
#include "cmd/generator/environment/recipe_names.h"

#include <optional>
#include <stdexcept>

#include "cmd/generator/record/template_set.h"

namespace tarvane {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trimmedFront(std::string_view text) {
  const std::size_t start = text.find_first_not_of(kBlanks);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// Removes `word` and the blanks after it from the front of `line` when the
// line begins with it as a whole word.
bool takeWord(std::string_view* line, std::string_view word) {
  // A word that ends the line is not taken, and the size test also keeps the index in range.
  // Taking "export" turns "export M := 2" into "M := 2" but leaves "exported = 1" whole.
  if (!line->starts_with(word) || line->size() == word.size() ||
      kBlanks.find((*line)[word.size()]) == std::string_view::npos) {
    return false;
  }
  *line = trimmedFront(line->substr(word.size()));
  return true;
}

// Reads "TARGET...: [override] [export] NAME = VALUE" (any assignment
// operator but "::="); nullopt for any other line, such as a rule.
std::optional<RecipeNames::TargetAssignment> targetAssignment(std::string_view line) {
  const std::size_t colon = line.find(':');
  // With one of these before it, the colon does not end a plain list of targets: in "X = a:b" it
  // is part of the value, and "$(T): S=1" has targets that only make can expand.
  if (colon == std::string_view::npos || line.substr(0, colon).find_first_of("=$({#") != std::string_view::npos) {
    return std::nullopt;
  }
  RecipeNames::TargetAssignment assignment;
  std::string_view targets = line.substr(0, colon);
  while (!(targets = trimmedFront(targets)).empty()) {
    const std::size_t end = targets.find_first_of(kBlanks);
    assignment.targets.emplace_back(targets.substr(0, end));
    targets = end == std::string_view::npos ? std::string_view() : targets.substr(end);
  }
  std::string_view rest = trimmedFront(line.substr(colon + 1));
  for (;;) {
    if (takeWord(&rest, "export")) {
      assignment.exported = true;
    } else if (!takeWord(&rest, "override")) {
      break;
    }
  }
  const std::size_t nameEnd = rest.find_first_of(" \t:+?!=");
  assignment.name = std::string(rest.substr(0, nameEnd));
  std::string_view value = trimmedFront(rest.substr(assignment.name.size()));
  // The operator is matched but not kept, so "D+=x y" is recorded with the value "x y". In "a: b"
  // the name is b and no operator follows, so the line is left to count as a rule.
  for (std::string_view op : {"=", ":=", "+=", "?=", "!="}) {
    if (!value.starts_with(op)) continue;
    value = trimmedFront(value.substr(op.size()));
    if (assignment.targets.empty() || assignment.name.empty()) return std::nullopt;
    while (!value.empty() && kBlanks.find(value.back()) != std::string_view::npos) value.remove_suffix(1);
    assignment.value = std::string(value);
    return assignment;
  }
  return std::nullopt;
}

}  // namespace

RecipeNames recipeNames(std::string_view makefile) {
  RecipeNames names;
  std::set<std::string, std::less<>> assignedOtherwise;
  // A line that begins with a tab is a recipe line after a rule; before any
  // rule, or after an assignment, make reads it as an ordinary line.
  bool afterRule = false;
  bool inDefine = false;
  while (!makefile.empty()) {
    const std::size_t end = makefile.find('\n');
    std::string_view line = makefile.substr(0, end);
    makefile = end == std::string_view::npos ? std::string_view() : makefile.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (afterRule && line.starts_with('\t')) continue;
    line = trimmedFront(line);
    if (inDefine) {
      // Leading blanks are already gone, so an indented endef also closes the body.
      inDefine = line != "endef" && !line.starts_with("endef ") && !line.starts_with("endef\t");
      continue;
    }
    while (takeWord(&line, "override") || takeWord(&line, "export")) {
    }
    const bool defined = takeWord(&line, "define");
    const std::size_t nameEnd = line.find_first_of(" \t:+?!=#$({");
    const std::string name(line.substr(0, nameEnd));
    const std::string_view rest = trimmedFront(line.substr(name.size()));
    const bool conditional = rest.starts_with("?=");
    const bool assigns = defined || conditional || rest.starts_with("=") || rest.starts_with(":=") ||
                         rest.starts_with("::=") || rest.starts_with("+=") || rest.starts_with("!=");
    if (name.empty() || !assigns) {
      if (std::optional<RecipeNames::TargetAssignment> assignment = targetAssignment(line)) {
        names.targetSpecific.push_back(std::move(*assignment));
        // No recipe follows such a line, so a tab line after it is read as an ordinary one.
        afterRule = false;
        continue;
      }
      // Anything else with a ":" outside the template's actions is a rule.
      if (!line.starts_with('#') && !line.starts_with("{{") && line.find(':') != std::string_view::npos) {
        afterRule = true;
      }
      continue;
    }
    afterRule = false;
    inDefine = defined;
    names.assigned.insert(name);
    if (conditional) {
      names.fromEnvironment.insert(name);
    } else {
      assignedOtherwise.insert(name);
    }
  }
  // Done after the last line because the other assignment may stand before or after the ?=. With
  // "P = 1" in one branch and "P ?= 3" in the other, P stays in `assigned` only.
  for (const std::string& name : assignedOtherwise) names.fromEnvironment.erase(name);
  return names;
}

const RecipeNames& carriedRecipeNames() {
  // Built on the first call; if the template is not found, the exception leaves it unbuilt and the
  // next call searches again.
  static const RecipeNames names = [] {
    for (const EmbeddedTemplate& file : embeddedTemplates()) {
      if (file.path == "templates/Makefile.tmpl") return recipeNames(file.bytes);
    }
    throw std::logic_error("the program carries no templates/Makefile.tmpl");
  }();
  return names;
}

}  // namespace tarvane
