#pragma once

// The build tool that a run starts in its scratch directory: make, through
// cmd on Windows, with the environment that make's rules give it.

#include <functional>
#include <string>
#include <vector>

#include "platform/base/error.h"

namespace tarvane {

struct BuildersGo;

// Runs the build tool in `directory`: "cmd /c make" when the environment
// variable OS is exactly "Windows_NT", else "make", followed by `words`,
// with the environment that makeEnvironment (make_environment.h) gives it
// from what the builder's Go said (`go`). `whileWaiting` is called from the
// wait for the build (process::Command).
Error make(const std::string& directory, const BuildersGo& go, std::function<void()> whileWaiting = {},
           const std::vector<std::string>& words = {});

}  // namespace tarvane
