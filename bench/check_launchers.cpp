// bench_check [--written | --serial] MODULE OUTPUT NAME TARGET...
//
// Runs the checks that tarvane makes after a build on the launchers of NAME
// for each TARGET in OUTPUT, as the run does (LauncherCheck::verify: the
// headers, the content ID of every launcher go build kept, all read at once
// on threads of their own, Go's build information and, for darwin/arm64, the
// code signature page by page), taking each as go build's own. By default
// the launchers stand there before the check's stamps, as those a second
// build finds up to date and keeps: every one is hashed. With --written
// they are moved aside while the stamps are taken and back before the check,
// as launchers written anew by the build: only the signature is hashed.
// With --serial, one launcher after the other on this thread alone
// (launcherMismatch), each hashed. Prints what fails; exits 1 when one
// fails, 2 on a usage or file error. bench_timed times it.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/generator/after_build/launcher_check.h"
#include "cmd/generator/record/generator.h"
#include "platform/files/files.h"

namespace {

int fail(const tarvane::Error& error, int status) {
  std::fprintf(stderr, "%s\n", error.text().c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 && std::string_view(argv[1]).starts_with("--") ? argv[1] : "";
  const int first = mode.empty() ? 1 : 2;
  if (argc < first + 4 || (mode != "" && mode != "--written" && mode != "--serial")) {
    std::fputs("usage: bench_check [--written | --serial] MODULE OUTPUT NAME TARGET...\n", stderr);
    return 2;
  }
  tarvane::Generator generator;
  generator.Module = argv[first];
  generator.Output = argv[first + 1];
  generator.Name = argv[first + 2];
  const std::vector<std::string> targets(argv + first + 3, argv + argc);
  generator.Targets = tarvane::TextList::of(targets);
  std::vector<std::string> paths;
  for (const std::string& target : targets) {
    paths.push_back(generator.Output + "/" + tarvane::launcherFileName(generator.Name, target));
  }
  if (mode == "--serial") {
    int status = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      tarvane::files::InputFile file;
      if (tarvane::Error error = file.open(paths[i]); error.failed()) return fail(error, 2);
      const std::string mismatch = tarvane::launcherMismatch(tarvane::FileBytes(file), targets[i], generator.Module);
      if (!mismatch.empty()) {
        std::fprintf(stderr, "%s is %s\n", paths[i].c_str(), mismatch.c_str());
        status = 1;
      }
    }
    return status;
  }
  const auto move = [&](const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? tarvane::Error()
                                                      : tarvane::Error::failure("cannot move " + from + " to " + to);
  };
  if (mode == "--written") {
    for (const std::string& path : paths) {
      if (tarvane::Error error = move(path, path + ".aside"); error.failed()) return fail(error, 2);
    }
  }
  const tarvane::LauncherCheck check(generator);
  if (mode == "--written") {
    for (const std::string& path : paths) {
      if (tarvane::Error error = move(path + ".aside", path); error.failed()) return fail(error, 2);
    }
  }
  const tarvane::Error error = check.verify([](std::string_view) { return true; });
  return error.ok() ? 0 : fail(error, 1);
}
