// A stand-in "sh.exe" of the kind Git for Windows, MSYS2 or Cygwin put on the
// search path. GNU make for Windows runs recipe lines with an sh.exe it finds
// there unless the makefile names its shell; a real sh would run the recipe's
// "set GOOS=…& set GOARCH=…&" in the background and build every launcher for
// the host. This one appends what it was given to SH_STANDIN_RECORD and fails
// with 1, so that a recipe line handed to it fails the run instead of being
// run wrongly and silently.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (const char* record = std::getenv("SH_STANDIN_RECORD")) {
    if (std::FILE* out = std::fopen(record, "ab")) {
      for (int i = 1; i < argc; ++i) std::fprintf(out, "%s%s", argv[i], i + 1 < argc ? " " : "\n");
      std::fclose(out);
    }
  }
  std::fprintf(stderr, "sh stand-in: a recipe line reached sh.exe\n");
  return 1;
}
