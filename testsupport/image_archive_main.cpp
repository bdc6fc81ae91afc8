// image_archive_fixture [--gzip] IMAGE: writes to standard output the small
// archive of IMAGE that testsupport/image_archive_fixture.h makes
// (savedImageTar), as `docker save` of the recipe would write it, or with
// --gzip as `gzip -n` would then compress it: what the shell stand-ins for
// docker and make write, so that the check after the build accepts it.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "testsupport/image_archive_fixture.h"

int main(int argc, char** argv) {
  const bool gzip = argc == 3 && std::string_view(argv[1]) == "--gzip";
  if (argc != (gzip ? 3 : 2)) {
    std::fputs("usage: image_archive_fixture [--gzip] IMAGE\n", stderr);
    return 2;
  }
  std::string bytes;
  try {
    bytes = tarvane::testing::savedImageTar(argv[argc - 1]);
    if (gzip) bytes = tarvane::testing::gzipOf(bytes);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "image_archive_fixture: %s\n", error.what());
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
