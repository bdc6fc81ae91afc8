// The rows of the environment's rules, the functions of those that depend
// on the run (those of Go's variables in go_variables.cpp, of the paths in
// path_variables.cpp), and the refusals they make.

#include "cmd/generator/environment/environment_rules.h"

#include <algorithm>

#include "cmd/generator/environment/go_variables.h"
#include "cmd/generator/environment/make_flags.h"
#include "cmd/generator/environment/path_variables.h"
#include "cmd/generator/environment/recipe_names.h"
#include "cmd/generator/record/generator.h"
#include "cmd/generator/record/options.h"
#include "cmd/generator/targets/portable_levels.h"
#include "platform/text/fields.h"

namespace tarvane {

namespace {

// The change that makes `name` hold `value`: none when it does already.
std::optional<VariableChange> becomes(const BuildSurroundings& run, const std::string& name,
                                      const VariableChange& value) {
  // The result has two layers: nothing outside means leave the variable alone, while an empty
  // VariableChange inside means unset it. An unset variable that should be unset also compares
  // equal here, and so gives no change.
  if (run.lookup(name) == value) return std::nullopt;
  return value;
}

std::optional<VariableChange> makeflagsChange(const BuildSurroundings& run, const std::string& name) {
  // Both variables go into the one value, although the row names MAKEFLAGS alone, because
  // GNUMAKEFLAGS is removed by its own row and what may pass of it would otherwise be lost. The
  // result is compared with MAKEFLAGS as it stands.
  return becomes(run, name, makeflagsForBuild(run.lookup("GNUMAKEFLAGS"), run.lookup("MAKEFLAGS")));
}

std::optional<VariableChange> osChange(const BuildSurroundings& run, const std::string& name) {
  const std::optional<std::string> os = run.lookup(name);
  // The comparison is exact. An unset OS and "Windows_NT" stay as they are; "windows_nt", or a
  // variable that is set but empty, goes on to be removed.
  if (!os || *os == "Windows_NT") return std::nullopt;
  // An empty VariableChange asks for removal. Returning std::nullopt here would leave the value in
  // place for make to expand.
  return VariableChange();
}

// The options of make that pass, under their shortest spelling.
std::string passingMakeOptions() {
  std::string text = "The options that pass:";
  // The separator starts as a blank and becomes a comma after the first option written. Options
  // skipped by the loop therefore leave no stray comma, wherever they stand in the table.
  const char* separator = " ";
  for (const MakeOption& option : makeOptions()) {
    // Options that do not pass have an empty `passesAs`. Those that cancel are left out of the
    // text as well, even if they pass.
    if (option.passesAs.empty() || option.cancels) continue;
    // `names` holds spellings divided by blanks, and the first one is taken. With a single
    // spelling `find` gives npos, and `substr` then keeps the whole text.
    const std::string_view names = option.names.substr(0, option.names.find(' '));
    text += separator;
    // A letter wins over a long name, and '\0' means that the option has none: letter 'j' gives
    // `-j`, while no letter and the names "a b" give `--a`.
    text += option.letter != '\0' ? "`-" + std::string(1, option.letter) + "`" : "`--" + std::string(names) + "`";
    separator = ", ";
  }
  return text + ".";
}

// Declared ahead because the two depend on each other: the table holds a pointer to recipesNames,
// which calls this function, which in turn walks the table.
bool namedByARow(const std::string& name, Host host);

// The names the carried recipe assigns and make would take from the
// environment, but those with rows of their own.
std::string recipesNames() {
  const RecipeNames& recipe = carriedRecipeNames();
  std::string text = "The recipe's names:";
  const char* separator = " ";
  for (const std::string& name : recipe.assigned) {
    // The text is one for both hosts, so a name with a row on either of them is left out.
    // variablesInPlay asks about the run's host alone, so a name whose row is for the other host
    // is still removed there, though this list does not show it.
    if (recipe.fromEnvironment.contains(name) || namedByARow(name, Host::posix) || namedByARow(name, Host::windows)) {
      continue;
    }
    // The parentheses make a std::string first. Without them two character pointers would be
    // added, which does not compile.
    text += separator + ("`" + name + "`");
    separator = ", ";
  }
  return text + ".";
}

// Each row gives the names or beginnings, how they match, what happens, whether it holds on POSIX
// hosts and on Windows, a condition and the reason. Then come optional functions for the new
// value, the problem, more text for the document and the value in play; those left out are null.
// One variable may have several rows: DOCKER is rewritten by one and refused by another, and SHELL
// passes on POSIX hosts but is removed on Windows. Order counts, since checkBuildEnvironment stops
// at the first problem.
constexpr VariableRule kRules[] = {
    {"PATH", VariableMatch::names, VariableAction::passed, true, true, "",
     "finds `make`, `cmd`, `go`, `gzip` and `docker`. A program that tarvane starts and finds through a relative "
     "entry (empty, `.`, `bin`) is refused, naming the entry, as Go's `exec.LookPath` refuses it: the recipe's "
     "shell, which runs in the scratch directory, would find another program through it"},
    {"GOPROXY GOSUMDB GONOSUMDB GOPRIVATE GONOPROXY GOINSECURE GOMODCACHE GOCACHE GOENV GOROOT GOPATH GO111MODULE",
     VariableMatch::names, VariableAction::passed, true, true, "",
     "Go's own settings: where modules come from and where Go keeps its caches. Without the module proxy, point "
     "`GOPROXY` at a module proxy in a directory (`file://DIR`, with `GOSUMDB=off` and `GOFLAGS=-mod=mod`). What "
     "they make Go build is checked after the build"},
    {"DOCKER_HOST DOCKER_CONTEXT DOCKER_CONFIG DOCKER_CERT_PATH DOCKER_TLS_VERIFY", VariableMatch::names,
     VariableAction::passed, true, true, "",
     "the Docker tool of the save step reads them: which engine, and its credentials. A launcher reads the "
     "receiver's own"},
    {"TMPDIR", VariableMatch::names, VariableAction::passed, true, false, "",
     "where the scratch directory is made (`/tmp` when it is unset or empty); a relative one is taken from the "
     "working directory, so that the paths handed to make and Go are absolute"},
    {"SHELL", VariableMatch::names, VariableAction::passed, true, false, "",
     "make on POSIX hosts never takes `SHELL` from the environment: it passes on to the tools"},
    {"MAKELEVEL", VariableMatch::names, VariableAction::passed, true, true, "",
     "how deep make runs among recursive makes: only the prefix of make's messages"},

    {"MAKEFLAGS", VariableMatch::names, VariableAction::rewritten, true, true, "",
     "built anew from the options of the caller's `MAKEFLAGS` and `GNUMAKEFLAGS` that change only how make "
     "schedules its steps and what it reports. Everything else there is the calling make's own and never reaches "
     "tarvane's make: its command-line variables (`make NAME=hello` writes `-- NAME=hello`), options that change "
     "what runs or whether a failure counts (`-i`, `-n`, `-t`, `-e`, `--eval`), anything holding a `$`",
     makeflagsChange, nullptr, passingMakeOptions},
    {"GNUMAKEFLAGS", VariableMatch::names, VariableAction::removed, true, true, "",
     "what may pass of it is merged into `MAKEFLAGS`, before what passes of `MAKEFLAGS` itself"},
    {".", VariableMatch::beginning, VariableAction::removed, true, true, "",
     "make's special variables (`.SHELLFLAGS`, `.RECIPEPREFIX`, `.DEFAULT_GOAL`, `.EXTRA_PREREQS`, ...): make would "
     "run other commands, read the recipe otherwise or build another goal"},
    {"MAKEFILES VPATH GPATH MAKESHELL MAKEOVERRIDES MFLAGS MAKE MAKE_COMMAND MAKECMDGOALS MAKEFILE_LIST "
     "MAKE_RESTARTS MAKE_VERSION MAKE_HOST CURDIR SUFFIXES -*-command-variables-*- -*-eval-flags-*-",
     VariableMatch::names, VariableAction::removed, true, true, "",
     "make's own variables: make would read other makefiles, look for files elsewhere or take other command-line "
     "variables; no tool of the recipe reads them"},
    {"SHELL", VariableMatch::names, VariableAction::removed, false, true, "",
     "make for Windows takes `SHELL` from the environment and runs the recipe with it; the recipe sets `SHELL = "
     "cmd.exe` itself, so that an `sh.exe` on the search path (Git for Windows, MSYS2, Cygwin) does not run the "
     "recipe and build every launcher for the host"},
    {"", VariableMatch::recipes, VariableAction::removed, true, true, "",
     "every name the build recipe assigns, read from the recipe itself, so that a new one is kept away the day it "
     "is added: make would take them for the recipe's values. `DOCKER`, which the recipe takes with `?=`, passes",
     nullptr, nullptr, recipesNames},
    {"OS", VariableMatch::names, VariableAction::removed, true, true, "unless it is exactly `Windows_NT`",
     "`Windows_NT` runs make through `cmd /c` and selects the recipe's `cmd` form; make expands any other value in "
     "the recipe's `ifeq`, so a `$(shell ...)` in it would run",
     osChange},

    {"DOCKER", VariableMatch::names, VariableAction::rewritten, true, true, "",
     "the Docker program of the save step, and of the launchers when they run: one program path, blanks allowed, "
     "empty meaning `docker`. A path with a directory part (`./tools/docker`) is made absolute from the working "
     "directory, as `--output` is: make runs in the scratch directory",
     dockerChange},
    {"DOCKER", VariableMatch::names, VariableAction::refused, true, true, "with `--embed`",
     "one that holds `\"`, `$`, a back quote, `%`, a line end or (on POSIX hosts) a backslash, once made absolute: "
     "the recipe's shell or `cmd` would read it as syntax, not as one program path",
     nullptr, dockerProblem},
    {"GZIP", VariableMatch::names, VariableAction::removed, true, true, "",
     "gzip would read options from it; the recipe gives gzip its options itself (`-n`: the same archive for the "
     "same image)"},
    {"TMPDIR GOTMPDIR", VariableMatch::names, VariableAction::refused, true, false, "",
     "one that holds a line end: go build writes the paths of its work directory into files of one path a line, "
     "and fails (\"importcfg ... unknown directive\") where it does not find them in its cache",
     nullptr, lineEndProblem},
    {"TMPDIR", VariableMatch::names, VariableAction::refused, true, false, "with `--embed`",
     "one that holds a backslash: Go reads the directory that embeds the image as a pattern, in which a backslash "
     "escapes (\"no matching files found\")",
     nullptr, posixTemporaryProblem},
    {"TMP TEMP USERPROFILE", VariableMatch::names, VariableAction::refused, false, true, "with `--embed`",
     "the temporary directory (`TMP`, else `TEMP`, else `USERPROFILE`, as Windows finds it) when it holds `[` or "
     "`]`: Go marks them with a backslash in the pattern of the embedded image, on Windows the "
     "separator, and the build would fail after the save and gzip",
     nullptr, windowsTemporaryProblem},
    {"TMP TEMP", VariableMatch::names, VariableAction::set, false, true, "to `_temp` in the scratch directory",
     "the directory is made before make starts: make for Windows writes a batch file there for "
     "a recipe line, and one ended by an interrupt never deletes it. Not the scratch directory itself: Go ignores "
     "a `go.mod` in the temporary directory",
     windowsTemporaryChange},

    {"GOWORK=off", VariableMatch::names, VariableAction::set, true, true, "",
     "the scratch module is a module of its own, which no workspace can hold: the user's, or one in a `go.work` "
     "above the temporary directory"},
    {"GOTMPDIR", VariableMatch::names, VariableAction::set, true, true,
     "to the scratch directory, unless it is set and not empty",
     "Go's work directories then go with the scratch "
     "directory, also when an interrupt ends the build before Go could remove them",
     goTemporaryChange},
    {"GOTOOLCHAIN=local", VariableMatch::names, VariableAction::set, true, true, "",
     "launchers are built by the Go on the machine. Go 1.21 and later would fetch and run another Go for a "
     "`GOTOOLCHAIN` of the environment or of `go env -w`, which writes it into Go's settings file; the "
     "environment outweighs that file. Older Go ignores it"},
    {"GOFLAGS", VariableMatch::names, VariableAction::rewritten, true, true, "",
     "built anew from the flags of the `GOFLAGS` that the builder's Go uses (the environment's, or when that is "
     "unset or empty, that of Go's environment file, which `go env -w` writes: `go env GOFLAGS`) that change "
     "nothing of what a launcher is, and never empty (`-trimpath` when no flag passes), so that the environment "
     "file cannot add to it. Go 1.19 and 1.20 read it split at blanks, Go 1.21 and later with quotes",
     goflagsChange, nullptr, goflagsDetails},
    {"GOFLAGS", VariableMatch::names, VariableAction::refused, true, true, "",
     "one that holds a flag that would change the launcher or the run's reading of go build (`-ldflags` but `-s` "
     "and `-w`, `-buildmode`, `-tags`, `-cover`, `-json`, `-n`, ...), or one it does not know: the refusal names "
     "the flag and where it came from, the environment or Go's environment file",
     nullptr, goflagsProblem, nullptr, goflagsInPlay},
    {"GOEXPERIMENT", VariableMatch::names, VariableAction::refused, true, true, "",
     "one that names an experiment, in the environment or in Go's environment file: it changes Go's compiler or "
     "runtime from what a launcher is tested with, and the environment can outweigh the file only with a value "
     "that Go 1.27 records in the launcher",
     nullptr, goExperimentProblem, nullptr, goExperimentInPlay},
    {"GOFIPS140=off", VariableMatch::names, VariableAction::set, true, true, "",
     "a launcher uses Go's cryptography as Go ships it: Go 1.24 and later would build in their FIPS 140 module and "
     "turn its mode on for any other value. Set, for `go env -w GOFIPS140=...` writes it into Go's environment "
     "file, which an unset variable does not outweigh. Older Go ignores it"},
    {"GOOS GOARCH", VariableMatch::names, VariableAction::set, true, true,
     "by the recipe, to each target's for its `go build`", "a launcher is built for each target"},
    {"CGO_ENABLED=0", VariableMatch::names, VariableAction::set, true, true, "",
     "a launcher needs no C library: it starts in a container or on a machine without the builder's C library; "
     "the check after the build refuses a launcher built with cgo"},
    {"", VariableMatch::levels, VariableAction::set, true, true, "",
     "the portable level of each architecture: a launcher runs on every machine of its target, whatever the "
     "builder set for their own programs (here or with `go env -w`, which the environment outweighs); `go version "
     "-m` on a launcher shows it, and the check after the build refuses a launcher built at a higher one. "
     "A target with a level of its own (the table of portable levels) gets it from the recipe instead: Go's runtime "
     "for it exits at once below it"},
    {"GOWASM", VariableMatch::names, VariableAction::removed, true, true, "",
     "a launcher uses no WebAssembly feature beyond the baseline"},
};

// Whether a row of `host` names `name` itself.
bool namedByARow(const std::string& name, Host host) {
  for (const VariableRule& rule : kRules) {
    // Only rows that list names count. The row for the recipe's names must stay out of this test,
    // because it uses the answer to decide what is left for it, and a row that matches by
    // beginning names no variable in full.
    if (rule.match != VariableMatch::names || !rule.appliesTo(host)) continue;
    for (std::string_view named : text::fields(rule.variables)) {
      // A token may carry a value, so it is cut at the `=` before the comparison: "GOWORK=off"
      // answers for GOWORK. A token without one is compared whole. The comparison is of full
      // names, so GOFLAGS does not answer for GOFLAGSX.
      if (named.substr(0, named.find('=')) == name) return true;
    }
  }
  return false;
}

}  // namespace

std::span<const VariableRule> environmentRules() { return kRules; }

// Turns a row into the variables it is about, each with the value the row itself states, if it
// states one. Rows of names and of levels give the same list whatever the environment holds, so
// that a variable can be set where it was unset. The other two kinds pick from `run.names`, and
// give nothing when that is empty.
std::vector<RuledVariable> variablesInPlay(const VariableRule& rule, const BuildSurroundings& run) {
  std::vector<RuledVariable> variables;
  if (rule.match == VariableMatch::levels) {
    for (const PortableLevel& level : portableLevels()) {
      // Several entries of the table may share a key, and a variable may be listed just once. The
      // first value met is kept and a later one is dropped.
      const bool named = std::any_of(variables.begin(), variables.end(),
                                     [&](const RuledVariable& variable) { return variable.name == level.key; });
      if (level.target.starts_with("*/") && !named)
        variables.push_back({std::string(level.key), std::string(level.value)});
    }
    return variables;
  }
  if (rule.match == VariableMatch::names) {
    for (std::string_view token : text::fields(rule.variables)) {
      const std::size_t equals = token.find('=');
      // The cut is at the first `=`, so a value could hold another one: "CGO_ENABLED=0" gives
      // CGO_ENABLED with "0", and "GOOS" gives GOOS with an empty value. Empty means that the row
      // states no value itself; its change function or the recipe may still supply one.
      variables.push_back({std::string(token.substr(0, equals)),
                           equals == std::string_view::npos ? "" : std::string(token.substr(equals + 1))});
    }
    return variables;
  }
  const RecipeNames& recipe = carriedRecipeNames();
  // What is left are patterns, not lists, so they can be answered only by going through the names
  // that the environment holds. A name that is not there needs no removal.
  for (const std::string& name : run.names) {
    bool matches = false;
    if (rule.match == VariableMatch::recipes) {
      // A name with a row of its own on this host follows that row (SHELL).
      matches =
          recipe.assigned.contains(name) && !recipe.fromEnvironment.contains(name) && !namedByARow(name, run.host);
    } else {
      // One fitting beginning is enough. For the row ".", the name ".SHELLFLAGS" matches and "A.B"
      // does not, since the dot must come first. A row with no beginnings matches nothing, where
      // comparing with an empty text would have matched every name.
      for (std::string_view beginning : text::fields(rule.variables)) matches = matches || name.starts_with(beginning);
    }
    // The value stays empty because rows of these two kinds remove what they match.
    if (matches) variables.push_back({name, ""});
  }
  return variables;
}

// These words go with the enumeration one to one. There is no default, so that a compiler's
// warnings can point out a new action without a word; the empty text at the end serves a value
// outside the enumeration.
std::string_view actionName(VariableAction action) {
  switch (action) {
    case VariableAction::passed: return "passed";
    case VariableAction::removed: return "removed";
    case VariableAction::rewritten: return "rewritten";
    case VariableAction::set: return "set";
    case VariableAction::refused: return "refused";
  }
  return "";
}

// Runs the problem function of each row that has one and applies to `host`, and turns the first
// complaint into the refusal. It changes nothing itself. The functions see the same `run`,
// including what the builder's Go answered, so that they can judge settings which are not in the
// environment at all.
Error checkBuildEnvironment(const Generator& generator, const EnvironmentLookup& lookup,
                            const std::string& workingDirectory, const BuildersGo* go, Host host) {
  // The fields are given by position, so their order has to follow the struct. No names of the
  // environment are passed: rows that match by beginning or by the recipe's names would find no
  // variables here, and a problem function on such a row would never be called.
  const BuildSurroundings run{lookup, {}, "", workingDirectory, host, generator.Embed, go};
  // With both a bad DOCKER and a bad GOFLAGS, the refusal speaks of DOCKER, whose row comes first.
  // The other is told at the next run, once the first is put right.
  for (const VariableRule& rule : environmentRules()) {
    // The host is tested before the function is called, so the rule about TMP, TEMP and
    // USERPROFILE has no say on a POSIX host, where those names may hold anything.
    if (rule.problem == nullptr || !rule.appliesTo(host)) continue;
    for (const RuledVariable& variable : variablesInPlay(rule, run)) {
      // An empty text means no problem. The function is asked for each name of the row, even an
      // unset one, so it has to cope with a variable that is not there.
      if (std::string problem = rule.problem(run, variable.name); !problem.empty()) {
        const std::string value =
            rule.inPlay != nullptr ? rule.inPlay(run, variable.name) : lookup(variable.name).value_or("");
        return refuse(variable.name, value, problem);
      }
    }
  }
  return {};
}

}  // namespace tarvane
