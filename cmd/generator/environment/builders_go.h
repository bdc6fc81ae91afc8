#pragma once

// What the builder's Go says of itself, asked once a run before anything is
// created, with the environment that make would give it: the GOFLAGS it
// would use (the environment's, or when that is unset or empty, Go's
// environment file's, which `go env -w` writes, or GOROOT's go.env), the
// file, its version and its experiments. One child process:
//   go env -json GOFLAGS GOENV GOVERSION GOEXPERIMENT GOROOT
// run through the process layer, which refuses a go found through a
// relative entry of PATH.
//
// Where no go is found on the search path the run goes on unasked: the
// environment's GOFLAGS is read as Go 1.19 reads it, and no environment file
// adds to it. make then fails at `go mod init`, unless it is a make that
// builds no Go (a stand-in of the tests) or the recipe's own shell finds one.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace tarvane {

struct BuildersGo {
  bool asked = false;      // a go was found and answered; all below is empty otherwise
  std::string version;     // GOVERSION: "go1.19.8"
  std::string goflags;     // GOFLAGS as that Go uses it
  std::string file;        // GOENV: its environment file, or "off"
  std::string experiment;  // GOEXPERIMENT
  std::string root;        // GOROOT
};

// The minor number of a Go version, 19 for "go1.19.8" and 28 for "devel
// go1.28-abcdef"; nothing for another text (or a Go that was not asked).
std::optional<int> goMinorVersion(std::string_view version);

// Reads go env's answer in JSON into `go`; an error for anything else.
Error readGoAnswer(std::string_view answer, BuildersGo* go);

// Asks the go of the search path with `environment` (the changes to the
// program's own) in `directory` (empty: the program's own). Nothing asked
// when there is no go; an error when it cannot start or fails, go's own
// words on standard error.
Error askBuildersGo(const std::map<std::string, std::optional<std::string>>& environment, const std::string& directory,
                    BuildersGo* go);

// Where the value of `key` (GOFLAGS, GOEXPERIMENT) that `go` uses came
// from: "the environment" when `environmentValue` is set and not empty;
// otherwise the first that names it of Go's environment file and GOROOT's
// go.env, else the Go toolchain itself:
//   Go's environment file "/home/me/.config/go/env" (go env -w)
//   the go.env of GOROOT "/usr/lib/go-1.27"
//   the Go toolchain's own default
std::string goSettingSource(const BuildersGo& go, std::string_view key,
                            const std::optional<std::string>& environmentValue);

}  // namespace tarvane
