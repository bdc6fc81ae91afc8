// A stand-in "docker.exe" for the embedding run of tarvane.exe under Wine:
// "save IMAGE" writes the archive named by DOCKER_STANDIN_ARCHIVE to standard
// output when IMAGE is DOCKER_STANDIN_IMAGE, else fails with 1; every other
// command fails with 3. No Docker command-line tool for Windows builds from
// Debian's sources (its named-pipe library, go-winio, is not packaged), so the
// archive is one that the real engine saved beforehand, and the launcher that
// carries it loads it into the real engine.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "save") != 0) {
    std::fprintf(stderr, "docker stand-in: only \"save IMAGE\" is known\n");
    return 3;
  }
  const char* image = std::getenv("DOCKER_STANDIN_IMAGE");
  const char* archive = std::getenv("DOCKER_STANDIN_ARCHIVE");
  if (image == nullptr || archive == nullptr || std::strcmp(argv[2], image) != 0) {
    std::fprintf(stderr, "Error response from daemon: reference does not exist: %s\n", argv[2]);
    return 1;
  }
  std::FILE* in = std::fopen(archive, "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "docker stand-in: cannot open %s\n", archive);
    return 1;
  }
  _setmode(_fileno(stdout), _O_BINARY);
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    if (std::fwrite(buffer, 1, n, stdout) != n) return 1;
  }
  std::fclose(in);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
