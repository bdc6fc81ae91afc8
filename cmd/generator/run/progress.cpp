// Signs of life of a long build on a terminal (progress.h).

#include "cmd/generator/run/progress.h"

#include <utility>

#include "platform/files/files.h"
#include "platform/process/read_position.h"

namespace tarvane {

namespace {

// Turns the files of a running build into an occasional line of text. Each tick calls the look
// function, which in a run is lookAtBuild, lets stepOf reduce the snapshot to one step, and passes
// progressLine's text to the writer only when a line is due. Snapshots are taken afresh; between
// ticks only the step's name and two times are kept.
std::optional<std::int64_t> sizeOf(const std::string& path) {
  const files::FileStamp stamp = files::stampOf(path);
  // No size means no regular file there, which differs from a size of 0: an empty go.sum still
  // counts as written.
  if (stamp.kind != files::FileStamp::Kind::regular) return std::nullopt;
  return stamp.size;
}

// Whole megabytes, as a person reads a size going by.
std::string megabytes(std::int64_t bytes) { return std::to_string(bytes / (1000 * 1000)) + " MB"; }

}  // namespace

BuildSnapshot lookAtBuild(const std::string& scratch, bool embed,
                          const std::vector<std::pair<std::string, std::int64_t>>& launchersBefore) {
  BuildSnapshot snapshot;
  if (embed) {
    const std::string saved = files::joinPath(scratch, "image.tar");
    snapshot.savedImage = sizeOf(saved);
    snapshot.compressedImage = sizeOf(files::joinPath(scratch, "image.tar.gz"));
    if (snapshot.savedImage && snapshot.compressedImage) snapshot.imageRead = process::readPosition(saved);
  }
  snapshot.moduleReady = sizeOf(files::joinPath(scratch, "go.sum")).has_value();
  snapshot.launchers = static_cast<int>(launchersBefore.size());
  for (const auto& [path, changedBefore] : launchersBefore) {
    const files::FileStamp now = files::stampOf(path);
    if (now.kind == files::FileStamp::Kind::regular && now.changed != changedBefore) ++snapshot.launchersWritten;
  }
  return snapshot;
}

BuildStep stepOf(const BuildSnapshot& s) {
  // The order matters, as the conditions overlap: both archives must be tested before image.tar
  // alone, and both before go.sum. Once image.tar is gone, image.tar.gz by itself matches neither
  // image step and the launchers are counted.
  if (s.savedImage && s.compressedImage) {
    if (s.imageRead) {
      return {"compressing the image", megabytes(*s.imageRead) + " of " + megabytes(*s.savedImage) + " compressed"};
    }
    return {"compressing the image",
            megabytes(*s.compressedImage) + " written so far, from a " + megabytes(*s.savedImage) + " image"};
  }
  if (s.savedImage) return {"saving the image", megabytes(*s.savedImage) + " written"};
  if (!s.moduleReady) return {"preparing the Go module", ""};
  const std::string count = std::to_string(s.launchersWritten) + " of " + std::to_string(s.launchers);
  // Each launcher written ends a step: make announces the next build.
  return {"building the launchers, " + count + " written", ""};
}

std::string progressLine(const BuildStep& step, std::chrono::milliseconds spent) {
  std::string line = "tarvane: still " + step.name;
  if (!step.written.empty()) line += ", " + step.written;
  // The cast cuts off the fraction, so 12.5 s reads as 12 s.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(spent).count();
  return line + ", " + std::to_string(seconds) + " s\n";
}

BuildProgress::BuildProgress(std::function<BuildSnapshot()> look, std::function<void(const std::string&)> writeLine,
                             Clock::time_point start, std::chrono::milliseconds quiet)
    : look_(std::move(look)), writeLine_(std::move(writeLine)), quiet_(quiet), stepStart_(start), lastSign_(start) {}

void BuildProgress::tick(Clock::time_point now) {
  const BuildStep step = stepOf(look_());
  // step_ starts empty, so the first tick takes this branch and writes nothing.
  if (step.name != step_) {
    step_ = step.name;
    stepStart_ = now;
    lastSign_ = now;
    return;
  }
  // Silence is measured from the last sign, the printed time from the step's start. With 5 s of
  // quiet and a step first seen at 11 s, a tick at 15 s writes nothing, one at 16 s says 5 s, and
  // one at 21 s says 10 s.
  if (now - lastSign_ < quiet_) return;
  lastSign_ = now;
  writeLine_(progressLine(step, std::chrono::duration_cast<std::chrono::milliseconds>(now - stepStart_)));
}

}  // namespace tarvane
