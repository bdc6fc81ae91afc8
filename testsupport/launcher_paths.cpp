// launcher_paths OUTPUT NAME TARGET...: prints the path of each launcher that
// a run with these values writes, one a line, named by launcherFileName: the
// list that the shell stand-ins for make and the benchmark are handed, so
// that they do not spell the name themselves.

#include <cstdio>
#include <string>

#include "cmd/generator/launchers.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: launcher_paths OUTPUT NAME TARGET...\n", stderr);
    return 2;
  }
  const std::string output = argv[1];
  for (int i = 3; i < argc; ++i) {
    const std::string path = output + "/" + tarvane::launcherFileName(argv[2], argv[i]) + "\n";
    if (std::fputs(path.c_str(), stdout) < 0) return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
