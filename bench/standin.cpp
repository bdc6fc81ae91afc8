// Exits at once with status 0, whatever its arguments: a stand-in whose own
// cost is a process start. As make, it also copies a small launcher to each
// path of BENCH_LAUNCHERS (separated by ':'), from the file of the same name
// in the directory BENCH_LAUNCHER_FILES, as the real build writes the
// launchers that tarvane checks after it.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool copy(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY);
  if (in < 0) return false;
  char bytes[1 << 14];
  const ssize_t size = read(in, bytes, sizeof bytes);
  close(in);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
  if (out < 0 || size < 0) return false;
  const bool written = write(out, bytes, static_cast<std::size_t>(size)) == size;
  return close(out) == 0 && written;
}

}  // namespace

int main() {
  const char* launchers = std::getenv("BENCH_LAUNCHERS");
  const char* files = std::getenv("BENCH_LAUNCHER_FILES");
  if (launchers == nullptr || files == nullptr) return 0;
  std::string_view rest(launchers);
  while (!rest.empty()) {
    const std::size_t end = rest.find(':');
    const std::string path(rest.substr(0, end));
    if (!copy(std::string(files) + path.substr(path.rfind('/')), path)) return 1;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return 0;
}
