// The signs of life of a long build: the step read from the build's files,
// and when a line is due.
#include "cmd/generator/run/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/files.h"
#include "testsupport/testsupport.h"

namespace tarvane {
namespace {

using namespace std::chrono_literals;

TEST(BuildProgress, StepsReadFromTheBuildsFiles) {
  struct Case {
    BuildSnapshot snapshot;
    std::string line;  // after 12.5 s of the step
  };
  const Case cases[] = {
      {{}, "tarvane: still preparing the Go module, 12 s\n"},
      {{std::nullopt, std::nullopt, true, 0, 4, std::nullopt},
       "tarvane: still building the launchers, 0 of 4 written, 12 s\n"},
      {{212'400'000, std::nullopt, true, 0, 4, std::nullopt},
       "tarvane: still saving the image, 212 MB written, 12 s\n"},
      // gzip's input against the image, or its output alone: the archive
      // never grows to the image's size.
      {{388'000'000, 45'000'000, true, 0, 4, 99'999'999},
       "tarvane: still compressing the image, 99 MB of 388 MB compressed, 12 s\n"},
      {{388'000'000, 45'999'999, true, 0, 4, std::nullopt},
       "tarvane: still compressing the image, 45 MB written so far, from a 388 MB image, 12 s\n"},
      {{std::nullopt, 120'000'000, true, 3, 4, std::nullopt},
       "tarvane: still building the launchers, 3 of 4 written, 12 s\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(progressLine(stepOf(c.snapshot), 12500ms), c.line);
}

// A line once a step has been quiet for the interval, again every interval
// while it lasts; a new step starts the count again.
TEST(BuildProgress, ALineOnlyAfterAQuietIntervalOfTheSameStep) {
  BuildSnapshot now;
  std::vector<std::string> written;
  const BuildProgress::Clock::time_point start{};
  BuildProgress progress([&now] { return now; }, [&written](const std::string& line) { written.push_back(line); },
                         start, 5s);
  struct Tick {
    std::chrono::milliseconds at;
    std::optional<std::int64_t> savedImage;
    std::string line;  // empty: none
  };
  const Tick ticks[] = {
      {0ms, std::nullopt, ""},
      {4900ms, std::nullopt, ""},
      {5000ms, std::nullopt, "tarvane: still preparing the Go module, 5 s\n"},
      {9000ms, std::nullopt, ""},
      {10000ms, std::nullopt, "tarvane: still preparing the Go module, 10 s\n"},
      {11000ms, 1'000'000, ""},  // make starts the save: its own line
      {15000ms, 50'000'000, ""},
      {16000ms, 60'000'000, "tarvane: still saving the image, 60 MB written, 5 s\n"},
      {21000ms, 90'000'000, "tarvane: still saving the image, 90 MB written, 10 s\n"},
  };
  for (const Tick& t : ticks) {
    now.savedImage = t.savedImage;
    now.moduleReady = t.savedImage.has_value();
    written.clear();
    progress.tick(start + t.at);
    EXPECT_EQ(written, t.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{t.line})
        << t.at.count() << " ms";
  }
}

TEST(BuildProgress, LooksAtTheScratchDirectoryAndTheLaunchersOfThisRun) {
  testing::TempDir dir;
  testing::writeFile(dir / "kept", "old launcher");
  const std::vector<std::pair<std::string, std::int64_t>> before = {
      {dir / "kept", files::stampOf(dir / "kept").changed}, {dir / "new", 0}};
  BuildSnapshot seen = lookAtBuild(dir.path(), true, before);
  EXPECT_FALSE(seen.savedImage);
  EXPECT_FALSE(seen.moduleReady);
  EXPECT_EQ(seen.launchersWritten, 0);
  EXPECT_EQ(seen.launchers, 2);

  testing::writeFile(dir / "go.sum", "");
  testing::writeFile(dir / "image.tar", std::string(3000, 'x'));
  testing::writeFile(dir / "image.tar.gz", std::string(1000, 'x'));
  testing::writeFile(dir / "new", "launcher");
  seen = lookAtBuild(dir.path(), true, before);
  EXPECT_EQ(seen.savedImage, 3000);
  EXPECT_EQ(seen.compressedImage, 1000);
  EXPECT_TRUE(seen.moduleReady);
  EXPECT_EQ(seen.launchersWritten, 1);
  EXPECT_EQ(seen.imageRead, std::nullopt) << "nobody reads the saved image";
#ifdef __linux__
  // While gzip reads the saved image (here this test does), how far.
  const int reader = ::open((dir / "image.tar").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  char head[1200];
  EXPECT_EQ(::read(reader, head, sizeof head), 1200);
  EXPECT_EQ(lookAtBuild(dir.path(), true, before).imageRead, 1200);
  ::close(reader);
#endif
  // A pulling build has no image files to look at.
  EXPECT_FALSE(lookAtBuild(dir.path(), false, before).savedImage);
}

}  // namespace
}  // namespace tarvane
