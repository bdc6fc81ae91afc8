// The parts of the documents made from the table of targets: the systems a
// launcher is built for, each system and target with what Go writes for it,
// the portable levels, and the oldest systems by the Go that built a
// launcher.

#include "cmd/generator/documents/target_parts.h"

#include <string_view>
#include <vector>

#include "cmd/generator/documents/document_text.h"
#include "cmd/generator/targets/minimum_systems.h"
#include "cmd/generator/targets/portable_levels.h"
#include "cmd/generator/targets/targets.h"

namespace tarvane {

// The systems a launcher is built for, as one sentence, from the table of
// targets.
std::string launcherSystemsPart(DocumentFormat format) {
  // A system goes into `built` or `others`, never both; a target can be in `ownTargets` and
  // `dropped` at once, since the two are tested apart.
  std::vector<std::string> built, others, ownTargets, dropped;
  for (const OperatingSystem& system : kOperatingSystems) {
    if (system.notBuilt.empty()) {
      built.push_back("`" + std::string(system.goos) + "`");
      continue;
    }
    // A system that is not built as a whole may still have single targets that are. System `s`
    // with the built target `s/a` becomes "`s` but `s/a`", so that the refusal named below does
    // not seem to cover that target.
    std::string other = "`" + std::string(system.goos) + "`";
    for (const TargetFacts& own : kTargetFacts) {
      if (own.built && splitTarget(own.target).os == system.goos) other += " but `" + std::string(own.target) + "`";
    }
    others.push_back(other);
  }
  for (const TargetFacts& own : kTargetFacts) {
    if (own.built) ownTargets.push_back("`" + std::string(own.target) + "`");
    if (own.droppedBy != 0) {
      // `droppedBy` is the minor number of the first Go that no longer builds the target, and 0
      // means that there is none: 25 reads "from Go 1.25 on".
      dropped.push_back("`" + std::string(own.target) + "` from Go 1." + std::to_string(own.droppedBy) + " on");
    }
  }
  std::string text = "A launcher is built for " + joined(built, " and ");
  if (!ownTargets.empty()) text += ", and for " + joined(ownTargets, " and ");
  text += "; another system Go knows (" + joined(others, ", ") +
          ") is refused before anything is made, and so is a target that the builder's Go no longer builds (" +
          joined(dropped, ", ") + ").";
  // The sentence is put together once, in Markdown with back quotes, and turned into the manual's
  // form at the end, so both documents carry the same words.
  return (format == DocumentFormat::manual ? manualText(text) : text) + "\n";
}

namespace {

// The switch has no default, so that a compiler's warnings can point out a new format without a
// name here. The empty text after it serves a value outside the enumeration.
std::string_view formatNameOf(ProgramFormat format) {
  switch (format) {
    case ProgramFormat::elf: return "ELF";
    case ProgramFormat::macho: return "Mach-O";
    case ProgramFormat::pe: return "PE";
    case ProgramFormat::xcoff: return "XCOFF";
    case ProgramFormat::wasm: return "WebAssembly";
    case ProgramFormat::plan9: return "Plan 9 a.out";
  }
  return "";
}

// "none" stands without back quotes, which tells a missing value from one that is spelled that
// way.
std::string code(std::string_view text) { return text.empty() ? "none" : "`" + std::string(text) + "`"; }

// What a target's own row says, as a list of facts.
std::string factsOf(const TargetFacts& own) {
  // A fact is added where the row departs from the plain case, so a row with nothing to tell gives
  // an empty cell. The order here is the order in the document.
  std::vector<std::string> facts;
  if (own.built) facts.emplace_back("a launcher is built for it");
  if (!own.loader.empty()) facts.push_back("dynamic loader " + code(own.loader));
  if (!own.level.key.empty()) {
    facts.push_back("level " + code(std::string(own.level.key) + "=" + std::string(own.level.value)));
  }
  if (own.droppedBy != 0) facts.push_back("Go 1." + std::to_string(own.droppedBy) + " and later no longer build it");
  if (own.signedByLinker) facts.emplace_back("Go's linker signs its programs (an ad-hoc code signature)");
  std::string text;
  // The separator depends on `text` being empty, which holds just for the first fact because no
  // fact is an empty string: two facts read "a; b".
  for (const std::string& fact : facts) text += (text.empty() ? "" : "; ") + fact;
  return text;
}

}  // namespace

std::string targetsMarkdown() {
  std::vector<std::vector<std::string>> systems;
  for (const OperatingSystem& system : kOperatingSystems) {
    systems.push_back({code(system.goos), std::string(formatNameOf(system.format)), code(system.loader),
                       system.positionIndependent ? "yes" : "no",
                       system.notBuilt.empty() ? "built" : "none: " + std::string(system.notBuilt)});
  }
  std::vector<std::vector<std::string>> targets;
  for (const TargetFacts& own : kTargetFacts) targets.push_back({code(own.target), factsOf(own)});
  // The line break between the tables keeps Markdown from reading the second table as more rows of
  // the first.
  return markdownTable({"system", "program", "dynamic loader", "position-independent", "launcher"}, systems) + "\n" +
         markdownTable({"target", "of its own"}, targets);
}

std::string portableLevelsPart(DocumentFormat format) {
  std::vector<std::vector<std::string>> rows;
  // Both forms are filled in one loop from the same levels and one of them is returned, so a
  // change to the setting's spelling reaches the table and the manual page together.
  std::vector<std::pair<std::string, std::string>> items;
  for (const PortableLevel& level : portableLevels()) {
    const std::string setting = "`" + std::string(level.key) + "=" + std::string(level.value) + "`";
    rows.push_back({std::string(level.target), setting, std::string(level.why)});
    items.emplace_back(std::string(level.target), sentence(setting + ": " + std::string(level.why)));
  }
  if (format == DocumentFormat::manual) return manualItems(items);
  return markdownTable({"target", "level", "why"}, rows);
}

// (target_parts.h)
std::string minimumSystemsMarkdown() {
  std::vector<std::vector<std::string>> rows;
  for (const MinimumSystems& row : kMinimumSystems) {
    std::string go = "1." + std::to_string(row.firstMinor);
    // The two ends of the row are written out, not a range: 21 and 22 give "1.21, 1.22", while 21
    // and 21 give "1.21".
    if (row.lastMinor != row.firstMinor) go += ", 1." + std::to_string(row.lastMinor);
    rows.push_back({go, "macOS " + std::string(row.darwinAmd64), "macOS " + std::string(row.darwinArm64),
                    std::string(row.windowsName) + " (" + std::string(row.windows) + ")", std::string(row.supported)});
  }
  return markdownTable({"Go", "darwin/amd64 starts on", "darwin/arm64 starts on", "windows starts on",
                        "what Go supports (its release notes)"},
                       rows);
}

}  // namespace tarvane
