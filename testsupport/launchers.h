#pragma once

// Launchers built by the real tarvane, with real make and the real Go
// toolchain under the offline module proxy (testsupport/go_env.h).

#include <string>
#include <vector>

#include "testsupport/runner.h"

namespace tarvane::testing {

struct Launcher {
  std::string path;  // where the recipe writes it
  RunResult build;   // tarvane's own run, shown when the launcher is missing
};

// Runs tarvane with --name, --output and one --target, then `options`, under
// the offline Go environment plus `environment`.
Launcher buildLauncher(const std::string& output, const std::string& name, const std::string& target,
                       const std::vector<std::string>& options, const Environment& environment = {});

}  // namespace tarvane::testing

#define ASSERT_BUILT(launcher)                                                                     \
  ASSERT_TRUE(pathExists((launcher).path)) << "tarvane status " << (launcher).build.status << "\n" \
                                           << (launcher).build.out << "\n"                         \
                                           << (launcher).build.err
