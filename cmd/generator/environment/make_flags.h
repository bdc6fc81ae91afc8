#pragma once

// What of a calling make's MAKEFLAGS and GNUMAKEFLAGS reaches tarvane's own
// make: a new MAKEFLAGS built from the options that change only how make
// schedules its jobs and what it reports, never a filtered copy of the
// caller's value. Everything else there (command-line variables, a "$"
// anywhere, options that change what runs or whether a failure counts) is
// the calling make's own and is dropped without a word: a make that runs
// tarvane from a recipe writes those into MAKEFLAGS by itself.
//
// The value is read as GNU make 4.3 reads it (decode_env_switches and its
// getopt): words split at blanks, a backslash keeping the next character in
// its word; a first word that holds neither "-" at its start nor "=" taken
// as a cluster of option letters; options anywhere until "--"; a long name
// by any beginning that names one option alone.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvane {

// How one of make's options takes its argument.
enum class MakeArgument {
  none,
  required,  // the rest of its word, or the next word
  optional,  // the rest of its word, or after "=" for a long name
  number,    // as optional, or the next word when that is a number (-j 2)
};

// One of GNU make 4.3's options, under its letter and its long names.
struct MakeOption {
  char letter;             // '\0' for an option with long names only
  std::string_view names;  // its long names, blank-separated, the main one first
  MakeArgument argument;
  // What a passing option becomes in the new MAKEFLAGS, in make's own
  // spelling; empty for a dropped one. The argument, when it may pass, is
  // appended (after "=" for a long name).
  std::string_view passesAs;
  // Whether, once passed, a later option of the same `passesAs` cancels it:
  // -S cancels -k, --no-silent cancels -s.
  bool cancels;
  // Why it passes or why it is dropped, for the documents.
  std::string_view why;
};

// Every option of GNU make 4.3, in its help screen's order.
std::span<const MakeOption> makeOptions();

// The MAKEFLAGS for tarvane's make: the options that may pass of
// `gnumakeflags` and then of `makeflags` (a later one outweighs an earlier
// one, as in make), in the order of makeOptions(); nothing when none
// passes.
std::optional<std::string> makeflagsForBuild(const std::optional<std::string>& gnumakeflags,
                                             const std::optional<std::string>& makeflags);

}  // namespace tarvane
