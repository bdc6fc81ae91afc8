// How far another process has read a file: this program's own reads, and a
// real gzip held by a full pipe.
#include "platform/process/read_position.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "testsupport/runner.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane::process {
namespace {

#ifdef __linux__
constexpr bool kSystemTells = true;
#else
constexpr bool kSystemTells = false;
#endif

// Descriptors closed when the test leaves, whatever way.
class Opened {
 public:
  Opened(const std::string& path, int flags) : fd_(::open(path.c_str(), flags)) {}
  ~Opened() { close(); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  int fd() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST(ReadPosition, TheOneReaderOfTheFileWhateverPathReachesIt) {
  if (!kSystemTells) SKIP_NOT_FOR_THIS_HOST("only Linux tells how far a process has read a file");
  testing::TempDir dir;
  const std::string image = dir / "image.tar";
  testing::writeFile(image, std::string(4000, 'x'));
  ASSERT_EQ(::symlink(image.c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(readPosition(image), std::nullopt) << "nobody reads it";

  Opened reader(image, O_RDONLY);
  ASSERT_GE(reader.fd(), 0);
  char buffer[1000];
  ASSERT_EQ(::read(reader.fd(), buffer, sizeof buffer), 1000);
  EXPECT_EQ(readPosition(image), 1000);
  EXPECT_EQ(readPosition(dir / "link"), 1000);
  {
    Opened writer(image, O_WRONLY);
    ASSERT_GE(writer.fd(), 0);
    EXPECT_EQ(readPosition(image), 1000) << "a writer reads nothing";
  }
  {
    // Which of two readers would be the one meant?
    Opened second(image, O_RDONLY);
    ASSERT_GE(second.fd(), 0);
    EXPECT_EQ(readPosition(image), std::nullopt);
  }
  EXPECT_EQ(readPosition(image), 1000);
  reader.close();
  EXPECT_EQ(readPosition(image), std::nullopt);
  EXPECT_EQ(readPosition(dir / "absent"), std::nullopt);
}

// gzip -c writes into a pipe that nobody reads until wait(): it stops
// within its buffers and the pipe's, far before the end of its input.
TEST(ReadPosition, AsFarAsARealGzipHasRead) {
  if (!kSystemTells) SKIP_NOT_FOR_THIS_HOST("only Linux tells how far a process has read a file");
  if (!testing::onPath("gzip")) MISSING_REAL_PART("gzip is not installed");
  testing::TempDir dir;
  const std::string image = dir / "image.tar";
  constexpr std::int64_t kSize = 8 * 1000 * 1000;
  {
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string bytes(kSize, '\0');
    random.read(bytes.data(), kSize);
    testing::writeFile(image, bytes);
  }
  testing::Child gzip({"gzip", "-c", image});
  std::optional<std::int64_t> read;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < until && read.value_or(0) == 0;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    read = readPosition(image);
  }
  ASSERT_TRUE(read.has_value()) << "gzip was not seen reading";
  EXPECT_GT(*read, 0);
  EXPECT_LT(*read, kSize / 2);
  const testing::RunResult result = gzip.wait();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_GT(result.out.size(), static_cast<std::size_t>(kSize));
  EXPECT_EQ(readPosition(image), std::nullopt);
}

}  // namespace
}  // namespace tarvane::process
