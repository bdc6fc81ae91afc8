#pragma once

// What make, the recipe's shell (or cmd), Go and Docker get of the program's
// environment, decided in one place. make takes every variable of its
// environment as a make variable, so what it may read is decided as a whole:
// - the variables that configure the tools the recipe runs (PATH, HOME,
//   GOPROXY, GOFLAGS, DOCKER_HOST, TMPDIR, ...) pass unchanged;
// - make's own variables (every name beginning with ".", MAKEFILES, VPATH,
//   GPATH, MAKEOVERRIDES, MAKESHELL, SHELL where make takes it from the
//   environment, ...) and every name the build recipe assigns (derived from
//   the recipe, recipe_names.h), but those it takes from the environment
//   with ?= (DOCKER), are removed, and so is GZIP: the recipe gives gzip
//   its options itself;
// - OS passes only as exactly "Windows_NT", the one value that makes tarvane
//   run make through cmd: make would expand any other in the recipe's ifeq;
// - the command-line variables in MAKEFLAGS and GNUMAKEFLAGS (a calling
//   make's " -- NAME=hello") are removed, its flags (-j, the jobserver) kept;
// - a DOCKER with a directory part is made absolute from the working
//   directory, as --output and TMPDIR are: make runs in the scratch directory;
// - Go builds in the scratch module alone (GOWORK=off), keeps its work
//   directories in the scratch directory (GOTMPDIR, unless set), and builds
//   for every machine of a target, whatever the builder set for their own
//   programs: the portable baseline of each architecture (GOAMD64=v1,
//   GO386=sse2, GOARM=5, GOMIPS and GOMIPS64=hardfloat, GOPPC64=power8, no
//   GOWASM) and CGO_ENABLED=0;
// - on Windows, TMP and TEMP are a directory of the scratch directory's
//   (kMakeTemporaryDirectory), which the run makes before make starts: make
//   writes a batch file there for a recipe line, and one ended by an
//   interrupt never deletes it. Not the scratch directory itself: Go ignores
//   a go.mod in the temporary directory.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/generator/environment_check.h"
#include "cmd/generator/host_check.h"

namespace tarvane {

// The option letters of make that take an argument: the rest of their word,
// or for the first six the next word when they end theirs.
inline constexpr std::string_view kLettersWithArgument = "CfIoWEjlO";

// One word of a MAKEFLAGS value, as make reads it.
struct MakeflagsWord {
  enum class Kind {
    option,      // "-j2", "--jobserver-auth=3,4", "--", or the first word's cluster of letters ("ks")
    argument,    // the word after an option letter that takes one ("-I" "dir")
    assignment,  // a command-line variable, "NAME=hello"
    other,
  };
  Kind kind;
  std::string raw;   // as the value spells it, backslashes included
  std::string text;  // as make reads it; the first word's cluster gets its "-"
};

// The words of a MAKEFLAGS value: split at blanks, where a backslash keeps
// the next character in the word.
std::vector<MakeflagsWord> makeflagsWords(std::string_view value);

// `makeflags` without its command-line variables; its options as they were.
std::string withoutAssignments(std::string_view makeflags);

// DOCKER as the recipe runs it: a program path with a directory part made
// absolute from `workingDirectory`; a bare name (looked up on PATH), an
// absolute path or nothing as it is.
std::optional<std::string> dockerForRecipe(const std::optional<std::string>& docker,
                                           const std::string& workingDirectory);
// Whether dockerForRecipe takes `docker` from the working directory.
bool dockerIsRelativePath(const std::optional<std::string>& docker);

// The name of make's temporary directory in the scratch directory on
// Windows; Go leaves a directory beginning with "_" out of the module.
inline constexpr std::string_view kMakeTemporaryDirectory = "_temp";

// The changes to the program's environment for make run in `scratch` (a
// value sets the variable, none removes it); `names` are those of the
// program's environment.
std::map<std::string, std::optional<std::string>> makeEnvironment(const std::vector<std::string>& names,
                                                                  const EnvironmentLookup& lookup,
                                                                  const std::string& scratch,
                                                                  const std::string& workingDirectory,
                                                                  Host host = thisHost);

}  // namespace tarvane
