/*
 * Looks through the values bound for the build recipe and turns the first one that cannot stand
 * there into an error. checkRecipeValues applies the rules about how a name or module begins, then
 * hands each value to checkValue, which asks hazard about one character at a time. The first
 * failure ends the check, so one option is named even when several are bad, and the record is
 * never changed.
 */
#include "cmd/generator/refusals/recipe_rules.h"

#include <string>
#include <string_view>

#include "cmd/generator/record/generator.h"
#include "cmd/generator/record/options.h"

namespace tarvane {

namespace {

// Why a character cannot stand in the recipe; null when it can.
const char* hazard(char c) {
  // The reasons are string literals, so the pointer stays valid after the return. Blanks,
  // apostrophes, parentheses and backslashes reach the default and are let through here.
  switch (c) {
    case '\r':
    case '\n': return "a line end would start a new line of the build recipe";
    case '#': return "'#' would be read by make as the start of a comment in the build recipe";
    case '$': return "'$' would be read by make as a variable reference in the build recipe";
    case '"': return "'\"' would be read as a quotation mark in the build recipe";
    case '`': return "'`' would be read as a command substitution in the build recipe";
    case ';': return "';' would be read as a shell command separator in the build recipe";
    case '|': return "'|' would be read as a pipe in the build recipe";
    case '&': return "'&' would be read as a command separator in the build recipe";
    case '<': return "'<' would be read as an input redirection in the build recipe";
    case '>': return "'>' would be read as an output redirection in the build recipe";
    default: return nullptr;
  }
}

Error checkValue(const GeneratorOption::Field& field, const std::string& value) {
  const char* reason = nullptr;
  for (char c : value) {
    // Each pass overwrites reason, so without the break a harmless later character would set it
    // back to null. "a;b|c" is refused for its ';'.
    if ((reason = hazard(c)) != nullptr) break;
  }
  // The test for empty must come before back(), which is undefined on an empty string. Only the
  // last character counts: "C:\dist\" is refused and "C:\work\dist" is not.
  if (reason == nullptr && !value.empty() && value.back() == '\\') {
    reason = "a trailing backslash would be read by make as a line continuation in the build recipe";
  }
  if (reason == nullptr) return {};
  return refuseValue(field, value, reason);
}

}  // namespace

Error checkRecipeValues(const Generator& generator) {
  // make drops the blanks that begin a value: the recipe would name the
  // launchers otherwise than the run looks for them.
  if (generator.Name.empty()) {
    return refuseValue(&Generator::Name, generator.Name, "the launchers would be named \"-OS-ARCH\"");
  }
  // front() needs a name that is not empty, which the check above ensures.
  if (generator.Name.front() == ' ' || generator.Name.front() == '\t') {
    return refuseValue(&Generator::Name, generator.Name,
                       "make drops the blanks at the start of a value, so the launchers would be named otherwise");
  }
  if (generator.Module.starts_with('~')) {
    return refuseValue(&Generator::Module, generator.Module,
                       "the shell of the build recipe would read a leading '~' as a home directory");
  }
  // The order of this list decides which option is reported when several are bad. Targets is a
  // list of texts, not a single one, so it has its own loop below.
  for (auto field : {&Generator::Name, &Generator::Output, &Generator::Module, &Generator::Image}) {
    // A default module path is refused as one (module_path.h).
    if (field == &Generator::Module && generator.moduleIsDefault) continue;
    if (Error error = checkValue(field, generator.*field); error.failed()) return error;
  }
  for (const std::string& target : generator.Targets.items()) {
    // The error quotes the one bad target, not the whole list.
    if (Error error = checkValue(&Generator::Targets, target); error.failed()) return error;
  }
  return {};
}

}  // namespace tarvane
