#pragma once

// Stand-in programs that several test programs share: shell scripts kept in
// testsupport/standins/ (checked by shellcheck, CTest's `shellcheck`) and
// installed where a test wants them.

#include <string>
#include <utility>
#include <vector>

namespace tarvane::testing {

// Installs the stand-in testsupport/standins/SCRIPT at `path`, executable.
// A line after its first sets the values it reads from the test: STANDINS
// (the scripts' directory, so that a make stand-in can source
// write_launchers.sh), LAUNCHER_PATHS (the launcher_paths program, which names
// the launchers as tarvane does), IMAGE_ARCHIVE (the image_archive_fixture
// program, which writes the small image archive a save gives), then each of
// `variables`.
void installStandIn(const std::string& script, const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& variables = {});

// Installs at `path` the make (or cmd) stand-in recording_make.sh: it
// writes into the file named by $RECORD its name and words, its physical
// working directory and its standard input, writes the launchers, and ends
// with the status $STATUS (0 when unset). It needs nothing on PATH.
void writeRecordingStandIn(const std::string& path);

}  // namespace tarvane::testing
