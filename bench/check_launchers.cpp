// bench_check MODULE PATH TARGET [PATH TARGET]...
//
// Runs the checks of the file's bytes that tarvane makes after a build
// (launcherMismatch: the headers, Go's build information and, for
// darwin/arm64, the code signature page by page) on each launcher file in
// turn, as the run does. Prints what fails; exits 1 when one fails, 2 on a
// usage or open error. bench_timed times it.

#include <cstdio>
#include <string>

#include "cmd/generator/after_build/launcher_check.h"
#include "platform/files/files.h"

namespace {

// An open file as the executable reader reads it.
class FileBytes final : public tarvane::ByteSource {
 public:
  explicit FileBytes(const tarvane::files::InputFile& file) : file_(file) {}
  std::uint64_t size() const override { return file_.size(); }
  std::string read(std::uint64_t offset, std::size_t length) const override { return file_.read(offset, length); }

 private:
  const tarvane::files::InputFile& file_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::fputs("usage: bench_check MODULE PATH TARGET [PATH TARGET]...\n", stderr);
    return 2;
  }
  int status = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    tarvane::files::InputFile file;
    if (tarvane::Error error = file.open(argv[i]); error.failed()) {
      std::fprintf(stderr, "%s\n", error.text().c_str());
      return 2;
    }
    const std::string mismatch = tarvane::launcherMismatch(FileBytes(file), argv[i + 1], argv[1]);
    if (!mismatch.empty()) {
      std::fprintf(stderr, "%s is %s\n", argv[i], mismatch.c_str());
      status = 1;
    }
  }
  return status;
}
