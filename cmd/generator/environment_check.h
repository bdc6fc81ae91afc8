#pragma once

// The variables of tarvane's own environment that make reads as part of the
// build recipe. make, the recipe's shell (or cmd) and Go inherit the
// environment unchanged, so a variable that would turn a failed or skipped
// step into success, or change what the recipe runs, is refused before
// anything is created.

#include <functional>
#include <optional>
#include <string>

#include "cmd/generator/host_check.h"
#include "platform/base/error.h"

namespace tarvane {

struct Generator;

// Looks up an environment variable; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

// Refuses, naming the variable and what is wrong with it:
// - MAKEFLAGS or GNUMAKEFLAGS holding -i (a failed step ignored), -e (the
//   environment overriding the recipe's variables), -t (launchers touched
//   instead of built), --eval (makefile text read before the recipe), or an
//   assignment to a variable that the recipe or make itself reads, in any of
//   make's spellings; -j, -k, -s, every other flag and other assignments
//   (VERSION=1 from a calling make) are accepted;
// - MAKEFILES, which makes make read other makefiles first;
// - with `Embed`, a DOCKER that the recipe's shell or cmd would read as
//   syntax rather than as the one program path that the launchers take it
//   for (a quote, "$", "`", "%", a line end; on POSIX hosts a backslash).
Error checkBuildEnvironment(const Generator& generator, const EnvironmentLookup& lookup, Host host = thisHost);

}  // namespace tarvane
