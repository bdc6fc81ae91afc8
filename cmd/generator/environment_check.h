#pragma once

// The variables of tarvane's own environment that the build would misread
// and that cannot be kept away from it (make_environment.h keeps the rest
// away): one that would turn a failed or skipped step into success, or
// change what the recipe runs, is refused before anything is created.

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
//   instead of built) or --eval (makefile text read before the recipe), in
//   any of make's spellings; -j, -k, -s and every other flag pass, and
//   command-line variables (a calling make's " -- NAME=hello") never reach
//   make (make_environment.h);
// - with `Embed`, a DOCKER that the recipe's shell or cmd would read as
//   syntax rather than as the one program path that the launchers take it
//   for (a quote, "$", "`", "%", a line end; on POSIX hosts a backslash),
//   checked as the recipe runs it, made absolute from `workingDirectory`;
// - with `Embed`, a temporary directory that Go, which reads the directory
//   that embeds the image as a pattern, would misread: on POSIX hosts a
//   TMPDIR that holds a backslash, taken from `workingDirectory`; on Windows
//   one (TMP, else TEMP, else USERPROFILE, as GetTempPath) that holds "[" or
//   "]".
Error checkBuildEnvironment(const Generator& generator, const EnvironmentLookup& lookup,
                            const std::string& workingDirectory, Host host = thisHost);

}  // namespace tarvane
