#include "testsupport/standins.h"

#include <stdexcept>

#include "testsupport/testsupport.h"

#ifndef TARVANE_LAUNCHER_PATHS
#error "TARVANE_LAUNCHER_PATHS names the launcher_paths program"
#endif
#ifndef TARVANE_IMAGE_ARCHIVE
#error "TARVANE_IMAGE_ARCHIVE names the image_archive_fixture program"
#endif

namespace tarvane::testing {

namespace {

// `value` as one word of the shell, single-quoted.
std::string shellWord(const std::string& value) {
  // A single quote cannot be escaped inside single quotes, so it closes the word, adds \' and
  // reopens it: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : value) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

void installStandIn(const std::string& script, const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& variables) {
  const std::string directory = sourceDirectory() + "/testsupport/standins";
  std::string text = readFile(directory + "/" + script);
  const std::size_t firstLineEnd = text.find('\n');
  if (!text.starts_with("#!") || firstLineEnd == std::string::npos) {
    throw std::runtime_error("stand-in " + script + " does not start with a #! line");
  }
  std::string settings = "STANDINS=" + shellWord(directory) + " LAUNCHER_PATHS=" + shellWord(TARVANE_LAUNCHER_PATHS) +
                         " IMAGE_ARCHIVE=" + shellWord(TARVANE_IMAGE_ARCHIVE);
  // Names go in unquoted, so each must be a valid shell variable name.
  for (const auto& [name, value] : variables) settings += " " + name + "=" + shellWord(value);
  text.insert(firstLineEnd + 1, settings + "\n");
  writeFile(path, text, 0755);
}

void writeRecordingStandIn(const std::string& path) { installStandIn("recording_make.sh", path); }

}  // namespace tarvane::testing
