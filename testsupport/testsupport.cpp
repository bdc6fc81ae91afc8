/*
 * Reads and changes the real file system and this process's environment on behalf of tests.
 * ScopedVariable and TempDir act in their constructors and undo it in their destructors, so nested
 * ScopedVariables for one name must end in reverse order. Opening a file that cannot be read or
 * written throws, while a failed existence check or directory listing just gives false or an empty
 * list.
 */
#include "testsupport/testsupport.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tarvane::testing {

std::string tarvaneBinary() { return TARVANE_BINARY; }
std::string sourceDirectory() { return TARVANE_SOURCE_DIR; }
std::string buildDirectory() { return TARVANE_BUILD_DIR; }
std::string debian13Directory() { return buildDirectory() + "/debian13"; }

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // Copied before the change, since setenv may invalidate getenv's pointer. A variable set to ""
  // still counts as set and comes back as "".
  if (const char* old = getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedVariable::~ScopedVariable() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

TempDir::TempDir(const std::string& prefix) {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp replaces the six X's in place, so `pattern` then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make read-only test directories removable again first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Runs before the iterator steps into the directory, which needs the new mode. Symbolic links
    // are skipped because chmod would follow them and change a target outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0755);
  }
  chmod(path_.c_str(), 0755);
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  // An empty file sets failbit here, yet str() still returns the right empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes, unsigned mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << bytes;
  }
  // Sets the exact mode, which the umask does not trim, on an existing file too.
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    // Without a final LF, `end` becomes the size and the next `start` passes it, ending the loop.
    // "a\n\nb" gives "a", "", "b".
    if (end == std::string::npos) end = text.size();
    result.push_back(text.substr(start, end - start));
  }
  return result;
}

std::string lastLine(const std::string& text) {
  std::vector<std::string> all = lines(text);
  return all.empty() ? "" : all.back();
}

bool pathExists(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link exists.
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    // An empty PATH entry means the current directory.
    if (directory.empty()) directory = ".";
    if (access((directory + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

Environment exportedVariables(const std::string& text) {
  Environment environment;
  const std::string prefix = "export ";
  for (const std::string& line : lines(text)) {
    std::size_t equals = line.find('=');
    if (line.rfind(prefix, 0) != 0 || equals == std::string::npos) continue;
    const std::string quoted = line.substr(equals + 1);
    // The $'...' form uses escapes such as \n, which the loop below would turn into a plain n.
    if (quoted.rfind("$'", 0) == 0) throw std::runtime_error("unexpected quoting in " + line);
    // Undoes printf %q's backslashes.
    std::string value;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
      if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
      value += quoted[i];
    }
    environment[line.substr(prefix.size(), equals - prefix.size())] = value;
  }
  return environment;
}

bool waitForPath(const std::string& path, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pathExists(path)) {
    // The path is checked before the clock, so even a zero limit looks once.
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace tarvane::testing
