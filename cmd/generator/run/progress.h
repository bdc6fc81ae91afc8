#pragma once

// Signs of life of a long build on a terminal. make and its tools write to
// the terminal themselves, and this program cannot see those writes; it can
// see the files the recipe writes. make announces each step with its own
// line (the recipe's command), so a step is the one silent stretch: while
// one lasts, a whole line every few seconds says which step, how much it has
// written so far and how long it has taken.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvane {

// What the build's files show at one moment.
struct BuildSnapshot {
  std::optional<std::int64_t> savedImage;       // image.tar, while docker save or gzip works
  std::optional<std::int64_t> compressedImage;  // image.tar.gz
  bool moduleReady = false;                     // go.sum written: go mod tidy is over
  int launchersWritten = 0;                     // launchers written by this run
  int launchers = 0;                            // launchers asked for
  std::optional<std::int64_t> imageRead;        // how far gzip has read image.tar, where the system tells
};

// Looks at the scratch directory and at the launcher paths; a launcher
// counts as written once what stands at its path differs from `before`.
// While gzip works, how far it has read the saved image comes from the
// system (process::readPosition): the one reader of that file, which lies in
// the scratch directory of this run.
BuildSnapshot lookAtBuild(const std::string& scratch, bool embed,
                          const std::vector<std::pair<std::string, std::int64_t>>& launchersBefore);

// The step a snapshot shows and what it has written: "saving the image",
// "212 MB written"; "compressing the image", "96 MB of 388 MB compressed"
// (what gzip has read), or where the system does not tell "45 MB written so
// far, from a 388 MB image" (the archive grows to less than the image). The
// step's name alone tells one step from the next.
struct BuildStep {
  std::string name;
  std::string written;  // empty: nothing to count
};
BuildStep stepOf(const BuildSnapshot& snapshot);

// Says, at most once per `quiet`, that the build lives: a line once a step
// has lasted `quiet` with no line of this program's, and again every
// `quiet` while it lasts. A new step (a line of make's) starts the count
// again.
class BuildProgress {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kQuiet{5};

  BuildProgress(std::function<BuildSnapshot()> look, std::function<void(const std::string&)> writeLine,
                Clock::time_point start, std::chrono::milliseconds quiet = kQuiet);

  // Looks at the build at `now`; writes a line when one is due.
  void tick(Clock::time_point now);

 private:
  std::function<BuildSnapshot()> look_;
  std::function<void(const std::string&)> writeLine_;
  std::chrono::milliseconds quiet_;
  std::string step_;
  Clock::time_point stepStart_;
  Clock::time_point lastSign_;
};

// "tarvane: saving the image, 212 MB written, 15 s": one whole line.
std::string progressLine(const BuildStep& step, std::chrono::milliseconds spent);

}  // namespace tarvane
