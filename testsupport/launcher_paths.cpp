// launcher_paths OUTPUT NAME TARGET...: prints the path of each launcher that
// a run with these values writes, one a line, named by launcherFileName: the
// list that the shell stand-ins for make and the benchmark are handed, so
// that they do not spell the name themselves.
//
// launcher_paths --write MODULE OUTPUT NAME TARGET...: also writes at each
// path a small launcher of MODULE for its target that tarvane's check after
// make accepts (testsupport/executable_fixture.h), as a new file renamed into
// place with the mode 0755, as go build writes it.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cmd/generator/after_build/launcher_check.h"
#include "testsupport/executable_fixture.h"

int main(int argc, char** argv) {
  const bool write = argc > 2 && std::string_view(argv[1]) == "--write";
  const int first = write ? 3 : 1;
  if (argc < first + 2) {
    std::fputs("usage: launcher_paths [--write MODULE] OUTPUT NAME TARGET...\n", stderr);
    return 2;
  }
  const std::string output = argv[first];
  for (int i = first + 2; i < argc; ++i) {
    const std::string path = output + "/" + tarvane::launcherFileName(argv[first + 1], argv[i]);
    if (write) {
      const std::string fresh = path + "." + std::to_string(getpid());
      std::string bytes;
      try {
        bytes = tarvane::testing::fixtureLauncher(argv[i], argv[2]);
      } catch (const std::invalid_argument& error) {
        bytes = std::string("no launcher: ") + error.what() + "\n";  // a target without a fixture CPU
      }
      std::ofstream(fresh, std::ios::binary) << bytes;
      if (chmod(fresh.c_str(), 0755) != 0 || std::rename(fresh.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        return 1;
      }
    }
    if (std::fputs((path + "\n").c_str(), stdout) < 0) return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
