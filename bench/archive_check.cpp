// bench_archive_check DIRECTORY IMAGE: the check of DIRECTORY/image.tar.gz
// that tarvane makes after an embedding build of --image IMAGE
// (cmd/generator/after_build/archive_check.h), alone in a process of its own, so that
// bench_timed times it as it times the commands it is set against. Exits 0
// when the archive holds the image, else prints why and exits 1.

#include <cstdio>

#include "cmd/generator/after_build/archive_check.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: bench_archive_check DIRECTORY IMAGE\n", stderr);
    return 2;
  }
  const tarvane::Error error = tarvane::checkImageArchive(argv[1], argv[2]);
  if (error.ok()) return 0;
  std::fprintf(stderr, "%s\n", error.text().c_str());
  return 1;
}
