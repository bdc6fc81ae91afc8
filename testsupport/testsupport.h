#pragma once

// Helpers for tests that run real programs: the built tarvane, make, go,
// podman, launchers. POSIX only: the Windows program is tested under Wine by
// scripts.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvane::testing {

// Paths known at build time.
std::string tarvaneBinary();    // the built program
std::string sourceDirectory();  // the repository's top directory
std::string buildDirectory();

struct RunOptions {
  std::string directory;  // empty: the test's own
  // Variables to set (a value) or to remove (nothing) in the child's
  // environment; every other variable is inherited.
  std::map<std::string, std::optional<std::string>> environment;
  std::optional<std::string> input;  // bytes on standard input; null device when absent
  int timeoutSeconds = 600;          // the child is killed after this
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal when killed
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs argv[0] (looked up on PATH when it holds no '/') and collects both
// output streams.
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// Sets (a value) or removes (nothing) an environment variable of this
// process for the scope, and puts the old value back afterwards.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::optional<std::string>& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh directory, removed with its content by the destructor.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "tarvane-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);
bool pathExists(const std::string& path);
// The lines of a text without their LF; a final LF starts no empty line.
std::vector<std::string> lines(const std::string& text);
std::string lastLine(const std::string& text);
// Names in a directory, sorted; empty when it cannot be read.
std::vector<std::string> listDirectory(const std::string& path);

}  // namespace tarvane::testing
