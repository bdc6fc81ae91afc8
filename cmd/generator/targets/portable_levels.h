#pragma once

// The portable level of every target: the build setting that decides which
// machines of its architecture a launcher runs on (GOAMD64, GOARM, ...), at
// the value each launcher of the target is built with, from the table of
// targets (targets.h): an architecture's row, or a target's own. The check
// after the build reads it (after_build/launcher_rules.h), the recipe
// renders the targets' own levels (record/options.h, templateData) and
// make's environment sets each architecture's for every other target
// (make_environment.cpp).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvane {

struct PortableLevel {
  // "*/arm": every system of the architecture, but a target that has a row
  // of its own; "windows/arm": that target alone.
  std::string target;
  std::string_view key;    // the build setting, as go version -m shows it
  std::string_view value;  // its value for every launcher of the target
  std::string_view why;    // why that value: which machines it runs on, or what Go's runtime needs
  std::string_view lower;  // an architecture's lower value that runs wherever the level runs; empty: none
  int recordedSince = 0;   // the first Go release that records it in a program; 0: every one
};

// Every level: each architecture's, followed by those of the targets of
// that architecture that have one of their own.
std::vector<PortableLevel> portableLevels();

// The level a launcher for OS/ARCH is built with: the target's own row,
// else its architecture's; none for an architecture without a level
// (s390x, loong64).
std::optional<PortableLevel> portableLevel(std::string_view os, std::string_view arch);

// Whether a program of ARCH built with `value` of `level`'s key runs on
// every machine that one built at `level` runs on: the level itself, or a
// lower one of an architecture's row (GO386=softfloat, GOMIPS=softfloat).
// GOARM may carry the floating point mode ("5,softfloat"). A target's own
// row takes its value alone: its runtime refuses a lower one.
bool runsWhereTheLevelRuns(const PortableLevel& level, std::string_view value);

}  // namespace tarvane
