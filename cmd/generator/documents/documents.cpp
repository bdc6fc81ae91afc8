// The documents' parts made from the environment's rules, make's options
// and Go's flags, in Markdown and as manual-page text.

#include "cmd/generator/documents/documents.h"

#include <cctype>
#include <map>

#include "cmd/generator/after_build/archive_check.h"
#include "cmd/generator/after_build/build_settings.h"
#include "cmd/generator/after_build/launcher_rules.h"
#include "cmd/generator/documents/document_text.h"
#include "cmd/generator/documents/target_parts.h"
#include "cmd/generator/environment/environment_rules.h"
#include "cmd/generator/environment/go_flags.h"
#include "cmd/generator/environment/make_flags.h"
#include "platform/text/fields.h"

namespace tarvane {

namespace {

// The variables of a row, `code` marked.
std::string variablesOf(const VariableRule& rule) {
  switch (rule.match) {
    case VariableMatch::recipes: return "the recipe's own names";
    case VariableMatch::levels: {
      std::string levels;
      // The levels are worked out for default surroundings, so the document shows each variable
      // with the value it gets there, as name=value.
      for (const RuledVariable& variable : variablesInPlay(rule, BuildSurroundings{})) {
        levels += (levels.empty() ? "`" : ", `") + variable.name + "=" + variable.value + "`";
      }
      return levels;
    }
    case VariableMatch::beginning: return "every name beginning with `" + std::string(rule.variables) + "`";
    case VariableMatch::names: break;
  }
  std::string result;
  for (std::string_view name : text::fields(rule.variables))
    result += (result.empty() ? "`" : ", `") + std::string(name) + "`";
  return result;
}

// Empty means that the rule holds on both kinds of host. Callers test for that, to write "all" in
// the Markdown table and to leave the note out elsewhere.
std::string_view hostsOf(const VariableRule& rule) {
  if (rule.posix && rule.windows) return "";
  return rule.posix ? "POSIX" : "Windows";
}

std::string whatHappens(const VariableRule& rule) {
  std::string text(actionName(rule.action));
  if (!rule.qualifier.empty()) text += " " + std::string(rule.qualifier);
  return text;
}

// The details are optional and come from a function called each time the text is made. They are
// joined on by a full stop, so a reason that has details should not end in one itself.
std::string whyOf(const VariableRule& rule) {
  std::string text(rule.why);
  if (rule.details != nullptr) text += ". " + rule.details();
  return text;
}

// A table's text with the place of a detail ("{}") shown as an ellipsis.
std::string withoutDetails(std::string_view text) {
  std::string result(text);
  // The search goes on from the place just replaced; the dots hold no braces, so the loop ends.
  // "has {} files" becomes "has ... files".
  for (std::size_t at = result.find("{}"); at != std::string::npos; at = result.find("{}", at)) {
    result.replace(at, 2, "...");
  }
  return result;
}

// Each rule keeps a row of its own here, even when two rules name the same variables; the manual
// page merges such rules into one item.
std::string environmentMarkdown() {
  std::vector<std::vector<std::string>> rows;
  for (const VariableRule& rule : environmentRules()) {
    const std::string_view hosts = hostsOf(rule);
    rows.push_back({variablesOf(rule), std::string(hosts.empty() ? "all" : hosts), whatHappens(rule), whyOf(rule)});
  }
  return markdownTable({"variable", "hosts", "what happens", "why"}, rows);
}

// One item per set of variables, with what happens to them on each host.
std::string environmentManual() {
  // The map sorts its headings, so the order in which the rules first name them is kept apart.
  std::vector<std::string> order;
  std::map<std::string, std::string> bodies;
  for (const VariableRule& rule : environmentRules()) {
    const std::string heading = variablesOf(rule);
    // This must be asked before bodies[heading] below, which creates the entry and would make
    // every heading look known.
    if (!bodies.contains(heading)) order.push_back(heading);
    std::string& body = bodies[heading];
    const std::string_view hosts = hostsOf(rule);
    // Two rules with the same variables, one for POSIX and one for Windows, become two lines under
    // one heading, each with its host in brackets.
    body += (body.empty() ? "" : "\n") + capitalized(whatHappens(rule)) +
            (hosts.empty() ? "" : " (" + std::string(hosts) + ")") + ": " + whyOf(rule);
    if (!body.ends_with('.')) body += '.';
  }
  std::string text;
  for (const std::string& heading : order) {
    text += ".TP\n" + manualText(heading) + "\n" + manualText(bodies[heading]) + "\n";
  }
  return text;
}

// The variables by what happens to them, for the README.
std::string environmentSummary() {
  // The order of the bullets. Rules whose action is not in this list do not appear in the summary.
  const VariableAction actions[] = {VariableAction::rewritten, VariableAction::set, VariableAction::removed,
                                    VariableAction::refused};
  std::string text;
  for (VariableAction action : actions) {
    std::string names;
    for (const VariableRule& rule : environmentRules()) {
      if (rule.action != action) continue;
      std::string entry = variablesOf(rule);
      // Host and qualifier share one pair of brackets: a Windows rule with a qualifier q reads
      // "(Windows, q)", and a rule for all hosts without a qualifier gets no brackets.
      std::string notes(hostsOf(rule));
      if (!rule.qualifier.empty()) notes += (notes.empty() ? "" : ", ") + std::string(rule.qualifier);
      if (!notes.empty()) entry += " (" + notes + ")";
      names += (names.empty() ? "" : ", ") + entry;
    }
    text += "- " + capitalized(actionName(action)) + ": " + names + ".\n";
  }
  return text;
}

std::string makeOptionsMarkdown() {
  std::vector<std::vector<std::string>> rows;
  for (const MakeOption& option : makeOptions()) {
    std::string spellings;
    // A null letter means that the option has long names only; the first long name then starts the
    // list without a comma.
    if (option.letter != '\0') spellings = "`-" + std::string(1, option.letter) + "`";
    for (std::string_view name : text::fields(option.names)) {
      spellings += (spellings.empty() ? "`--" : ", `--") + std::string(name) + "`";
    }
    std::string passes = "no";
    // An empty passesAs means that the option does not reach make. Otherwise the cell says yes, or
    // names what the option cancels.
    if (!option.passesAs.empty()) passes = option.cancels ? "cancels `" + std::string(option.passesAs) + "`" : "yes";
    rows.push_back({spellings, passes, std::string(option.why)});
  }
  return markdownTable({"option", "reaches tarvane's make", "why"}, rows);
}

// One pass fills both forms and the format picks the one returned, so a new column has to be
// considered for each. The manual items leave out what shows the check.
std::string launcherChecksPart(DocumentFormat format) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::pair<std::string, std::string>> items;
  for (const LauncherCheckRow& row : launcherChecks()) {
    rows.push_back({std::string(row.checks), std::string(row.refuses), std::string(row.cause),
                    "`" + std::string(row.shownBy) + "`"});
    items.emplace_back(capitalized(row.checks),
                       "Refused: " + std::string(row.refuses) + "; likely cause: " + std::string(row.cause) + ".");
  }
  if (format == DocumentFormat::manual) return manualItems(items);
  return markdownTable({"what is checked", "refused", "likely cause", "shown by"}, rows);
}

// What each launcher must be, one line a check, for the README.
std::string launcherChecksList() {
  std::string text;
  for (const LauncherCheckRow& row : launcherChecks()) text += "- " + std::string(row.checks) + ";\n";
  // The text ends in ";\n", so the character two from the end is the last semicolon, which becomes
  // a full stop. This needs at least one check: on an empty text the position would wrap round and
  // replace would throw.
  text.replace(text.size() - 2, 1, ".");
  return text;
}

std::string goFlagsMarkdown() {
  std::vector<std::vector<std::string>> rows;
  for (const GoFlag& flag : goFlags()) {
    std::string names;
    for (std::string_view name : text::fields(flag.names))
      names += (names.empty() ? "`-" : ", `-") + std::string(name) + "`";
    // Any action other than passes and dropped is shown as refused.
    std::string becomes = flag.action == GoFlagAction::passes    ? "passes"
                          : flag.action == GoFlagAction::dropped ? "dropped"
                                                                 : "refused";
    if (!flag.values.empty()) becomes += ": " + std::string(flag.values);
    std::string why(flag.why);
    // Only a flag limited to certain values has this text; it is added to the reason rather than
    // given a column.
    if (!flag.otherwise.empty()) why += "; another value is refused: " + std::string(flag.otherwise);
    rows.push_back({names, becomes, why});
  }
  return markdownTable({"flag", "in the build's GOFLAGS", "why"}, rows);
}

std::string archiveChecksPart(DocumentFormat format) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::pair<std::string, std::string>> items;
  for (const ArchiveRule& rule : kArchiveRules) {
    // The rules' texts have places for details of a particular archive; a document has no such
    // archive, so they are shown as dots.
    const std::string holds = "image.tar.gz " + withoutDetails(rule.holds);
    const std::string cause = withoutDetails(rule.cause);
    rows.push_back({std::string(rule.looksAt), holds, cause});
    items.emplace_back(capitalized(rule.looksAt), holds + ": " + cause + ".");
  }
  if (format == DocumentFormat::manual) return manualItems(items);
  return markdownTable({"what is looked at", "what the run then says", "likely cause"}, rows);
}

std::string buildSettingsPart(DocumentFormat format) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::pair<std::string, std::string>> items;
  for (const BuildSettingRule& rule : buildSettingRules()) {
    const std::string accepted = std::string(rule.accepted) + (rule.required ? " (required)" : "");
    rows.push_back({"`" + std::string(rule.key) + "`", accepted, std::string(rule.why)});
    // The reason may or may not end in a full stop; sentence adds one only where it is missing.
    items.emplace_back("`" + std::string(rule.key) + "`", sentence(accepted + ": " + std::string(rule.why)));
  }
  if (format == DocumentFormat::manual) return manualItems(items);
  return markdownTable({"setting", "accepted", "why"}, rows);
}

// Both forms are comments in their format, so a reader of the rendered document does not see them:
// "<!-- generated: targets -->" in Markdown, a line beginning with .\" in a manual page.
std::string markerOf(std::string_view name, DocumentFormat format, bool end) {
  const std::string label = std::string(end ? "end of generated: " : "generated: ") + std::string(name);
  return format == DocumentFormat::manual ? ".\\\" " + label : "<!-- " + label + " -->";
}

// The name in the marker line `line` that opens a part; empty when it opens
// none.
std::string openedPart(std::string_view line, DocumentFormat format) {
  // The marker is built with an empty name and cut into what stands before and after the name, so
  // that reading follows the form markerOf writes. The view before points into this string, which
  // must outlive it.
  const std::string empty = markerOf("", format, false);
  const std::string_view after = format == DocumentFormat::manual ? "" : " -->";
  const std::string_view before = std::string_view(empty).substr(0, empty.size() - after.size());
  // The length test turns away a marker without a name and keeps prefix and suffix from
  // overlapping. A closing marker fails on the prefix, as it has "end of" there. In "<!--
  // generated: targets -->", 27 characters less 16 before and 4 after leave "targets".
  if (!line.starts_with(before) || !line.ends_with(after) || line.size() <= empty.size()) return "";
  return std::string(line.substr(before.size(), line.size() - before.size() - after.size()));
}

}  // namespace

// Only the ending .1 counts as a manual page; a path with any other ending is treated as Markdown.
DocumentFormat documentFormatOf(std::string_view path) {
  return path.ends_with(".1") ? DocumentFormat::manual : DocumentFormat::markdown;
}

// Parts that exist only in Markdown are refused for a manual page in the same way as an unknown
// name, by an empty optional, which updateGeneratedParts reports as an error.
std::optional<std::string> generatedPart(std::string_view name, DocumentFormat format) {
  const bool manual = format == DocumentFormat::manual;
  if (name == "environment") return manual ? environmentManual() : environmentMarkdown();
  if (name == "environment-summary" && !manual) return environmentSummary();
  if (name == "make-options" && !manual) return makeOptionsMarkdown();
  if (name == "go-flags" && !manual) return goFlagsMarkdown();
  if (name == "launcher-checks") return launcherChecksPart(format);
  if (name == "launcher-systems") return launcherSystemsPart(format);
  if (name == "targets" && !manual) return targetsMarkdown();
  if (name == "launcher-checks-list" && !manual) return launcherChecksList();
  if (name == "archive-checks") return archiveChecksPart(format);
  if (name == "build-settings") return buildSettingsPart(format);
  if (name == "portable-levels") return portableLevelsPart(format);
  if (name == "minimum-systems" && !manual) return minimumSystemsMarkdown();
  return std::nullopt;
}

// Replaces what stands between each pair of markers with newly made text and copies the rest,
// markers included, unchanged. The names of parts whose old text differed are listed as stale. On
// an error the text holds only what was done before it, so error must be looked at first.
DocumentUpdate updateGeneratedParts(std::string_view document, DocumentFormat format) {
  DocumentUpdate update;
  std::size_t copied = 0;  // the document is copied up to here
  std::size_t line = 0;
  while (line < document.size()) {
    std::size_t lineEnd = document.find('\n', line);
    if (lineEnd == std::string_view::npos) lineEnd = document.size();
    const std::string name = openedPart(document.substr(line, lineEnd - line), format);
    line = lineEnd + 1;
    if (name.empty()) continue;
    const std::optional<std::string> part = generatedPart(name, format);
    if (!part) {
      update.error = "no generated part is called " + name;
      return update;
    }
    // The line end belongs to what is searched for, so a closing marker at the very end of the
    // document needs one after it.
    const std::string closing = markerOf(name, format, true) + "\n";
    const std::size_t end = document.find(closing, line);
    // An opening marker on a last line without a line end leaves line one past the size; it is
    // reported here, before substr could throw.
    if (end == std::string_view::npos || line > document.size()) {
      update.error = "the generated part " + name + " has no end: \"" + closing.substr(0, closing.size() - 1) + "\"";
      return update;
    }
    // The comparison is exact, so even a changed space makes a part stale.
    if (document.substr(line, end - line) != *part) update.stale.push_back(name);
    update.text += std::string(document.substr(copied, line - copied)) + *part;
    // Copying resumes at the closing marker, which goes out with the next stretch, while reading
    // resumes after it. The old text of the part is thus dropped and never searched for markers.
    copied = end;
    line = end + closing.size();
  }
  // Adds the last closing marker and all that follows; a document without markers comes back
  // whole.
  update.text += std::string(document.substr(copied));
  return update;
}

}  // namespace tarvane
