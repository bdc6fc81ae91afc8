// Exits at once with status 0, whatever its arguments: a stand-in whose own
// cost is a process start. As make, it also writes an empty file at each
// path of BENCH_LAUNCHERS (separated by ':'), as the real build writes the
// launchers that tarvane checks for after it.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

int main() {
  const char* launchers = std::getenv("BENCH_LAUNCHERS");
  if (launchers == nullptr) return 0;
  std::string_view rest(launchers);
  while (!rest.empty()) {
    const std::size_t end = rest.find(':');
    const std::string path(rest.substr(0, end));
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    if (fd < 0 || close(fd) != 0) return 1;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return 0;
}
