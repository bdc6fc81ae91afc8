// bench_check [--serial] MODULE OUTPUT NAME TARGET...
//
// Runs the checks that tarvane makes after a build on the launchers of NAME
// for each TARGET in OUTPUT, as the run does (LauncherCheck::verify: the
// headers, the content ID of every launcher, read at once on threads of
// their own, Go's build information and, for darwin/arm64, the code
// signature page by page), taking each as go build's own. With --serial, one
// launcher after the other on this thread alone (launcherMismatch), for
// comparison. Prints what fails; exits 1 when one fails, 2 on a usage or
// open error. bench_timed times it.

#include <cstdio>
#include <string>
#include <string_view>

#include "cmd/generator/after_build/launcher_check.h"
#include "cmd/generator/record/generator.h"
#include "platform/files/files.h"

int main(int argc, char** argv) {
  const bool serial = argc > 1 && std::string_view(argv[1]) == "--serial";
  const int first = serial ? 2 : 1;
  if (argc < first + 4) {
    std::fputs("usage: bench_check [--serial] MODULE OUTPUT NAME TARGET...\n", stderr);
    return 2;
  }
  tarvane::Generator generator;
  generator.Module = argv[first];
  generator.Output = argv[first + 1];
  generator.Name = argv[first + 2];
  std::vector<std::string> targets(argv + first + 3, argv + argc);
  generator.Targets = tarvane::TextList::of(targets);
  if (!serial) {
    const tarvane::Error error = tarvane::LauncherCheck(generator).verify([](std::string_view) { return true; });
    if (error.ok()) return 0;
    std::fprintf(stderr, "%s\n", error.text().c_str());
    return 1;
  }
  int status = 0;
  for (const std::string& target : targets) {
    const std::string path = generator.Output + "/" + tarvane::launcherFileName(generator.Name, target);
    tarvane::files::InputFile file;
    if (tarvane::Error error = file.open(path); error.failed()) {
      std::fprintf(stderr, "%s\n", error.text().c_str());
      return 2;
    }
    const std::string mismatch = tarvane::launcherMismatch(tarvane::FileBytes(file), target, generator.Module);
    if (!mismatch.empty()) {
      std::fprintf(stderr, "%s is %s\n", path.c_str(), mismatch.c_str());
      status = 1;
    }
  }
  return status;
}
