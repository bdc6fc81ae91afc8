#pragma once

// Helpers for tests that run real programs: the built tarvane, make, go,
// engines, launchers. POSIX only: the Windows program is tested under Wine by
// scripts.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/runner.h"

namespace tarvane::testing {

// Paths known at build time.
std::string tarvaneBinary();    // the built program
std::string sourceDirectory();  // the repository's top directory
std::string buildDirectory();
// Where scripts/debian13-engines.sh unpacks Debian 13's Docker 26 and
// Podman 5.4 for this build (the CTest fixture debian13_engines).
std::string debian13Directory();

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
// Whether a program of that name is on this process's PATH.
bool onPath(const std::string& program);
// The variables of the `export NAME=VALUE` lines that a set-up script
// prints, its values quoted by bash's printf %q (plain paths and words).
Environment exportedVariables(const std::string& lines);
// Waits until something exists at `path` (a marker that a stand-in writes
// whole, by renaming), at most `limit`; whether it came.
bool waitForPath(const std::string& path, std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace tarvane::testing
