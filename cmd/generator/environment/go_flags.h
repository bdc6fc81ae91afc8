#pragma once

// What of the GOFLAGS that the builder's Go would use (the environment's, or
// when that is unset or empty, Go's environment file's: builders_go.h)
// reaches the recipe's go commands (go mod init, go mod tidy, go build): a
// new GOFLAGS built from the flags that change nothing of what a launcher
// is, never a filtered copy, and never empty, so that Go's environment file
// cannot add to it. A flag that would change the launcher, or the run's own
// reading of go build, is refused before anything is created; one that no
// command of the recipe reads is dropped.
//
// The value is read as the builder's Go reads it (InitGOFLAGS of
// cmd/go/internal/base): Go 1.19 and 1.20 split it at white space
// (strings.Fields), Go 1.21 and later as cmd/internal/quoted does, with '...'
// or "..." around a word. Each word is -flag or -flag=value, or the same with
// "--". What is written holds words of ASCII letters without blanks, which
// every Go from 1.19 reads the same.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvane {

enum class GoFlagAction {
  passes,   // reaches every go command of the recipe
  dropped,  // reaches none: none reads it, or the recipe's own outweighs it
  refused,  // ends the run before anything is created
};

// One or more of Go's flags, by their names without the dash.
struct GoFlag {
  std::string_view names;  // blank-separated
  bool takesValue;         // -name=VALUE; otherwise a boolean, -name or -name=BOOL
  GoFlagAction action;
  // For a passing flag that takes a value: the values that pass, `code` in
  // back quotes, for the documents.
  std::string_view values;
  // Why it passes, is dropped or is refused; `code` in back quotes.
  std::string_view why;
  // For a passing flag: the value written into the build's GOFLAGS for
  // `value`, nothing when that value cannot pass; null for a boolean, whose
  // every value passes as it is.
  std::optional<std::string> (*written)(std::string_view value) = nullptr;
  // For a passing flag: why another value is refused.
  std::string_view otherwise = {};
};

// Every flag that a go command of the recipe reads in one of Go 1.19 to 1.27,
// and those of Go's other commands found in a GOFLAGS more often than not.
// A flag that no row names is refused.
std::span<const GoFlag> goFlags();

// The GOFLAGS of the build, when none of the caller's flags passes: a flag
// of the recipe's own go build command line (which outweighs GOFLAGS), read
// by every Go since 1.13, and not empty.
inline constexpr std::string_view kNoGoflags = "-trimpath";

struct GoflagsForBuild {
  std::string value;    // the build's GOFLAGS, never empty
  std::string refused;  // the first word that cannot pass, as Go reads it; empty when none
  std::string problem;  // why it cannot
};

// `goflags` read as Go 1.`minor` reads it; as Go 1.19 when the Go is not
// known. The passing words in their order, written as goFlags() says.
GoflagsForBuild goflagsForBuild(std::string_view goflags, std::optional<int> minor);

// The flags that pass, for the documents: "`-a`, `-buildvcs`, ...".
std::string passingGoFlags();

}  // namespace tarvane
