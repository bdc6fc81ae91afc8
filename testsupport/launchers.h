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

// What a launcher prints before it looks for the image.
inline constexpr char kStartLines[] =
    "Starting container execution...\n"
    "Checking if image exists locally...\n";

// What came after a launcher's "Executing Docker command: ..." line: the
// container's own output.
std::string containerOutput(const std::string& shown);

// What the file at `path` is, read as tarvane's check after make reads it:
// "ELF linux/amd64" (the format, then Go's GOOS and GOARCH; the CPU of the
// headers when Go's build information is missing), "no program" otherwise.
std::string programOf(const std::string& path);

}  // namespace tarvane::testing

#define ASSERT_BUILT(launcher)                                                                     \
  ASSERT_TRUE(pathExists((launcher).path)) << "tarvane status " << (launcher).build.status << "\n" \
                                           << (launcher).build.out << "\n"                         \
                                           << (launcher).build.err
