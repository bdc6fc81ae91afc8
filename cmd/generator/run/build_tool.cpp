// The build tool of a run (build_tool.h).

#include "cmd/generator/run/build_tool.h"

#include <optional>
#include <utility>

#include "cmd/generator/environment/make_environment.h"
#include "cmd/generator/environment/path_variables.h"
#include "cmd/generator/environment/working_directory.h"
#include "platform/base/host.h"
#include "platform/files/files.h"
#include "platform/process/process.h"

namespace tarvane {

// Puts together the command line, directory and environment of one build and hands them to
// process::run, whose Error is the result. A failure to find the working directory or to make the
// temporary one returns before anything is started.
Error make(const std::string& directory, const BuildersGo& go, std::function<void()> whileWaiting,
           const std::vector<std::string>& words) {
  std::optional<std::string> os = process::lookupEnvironment("OS");
  process::Command command;
  // An unset OS compares unequal and takes plain make. This choice is made at run time, unlike the
  // host test below, which is settled at compile time.
  if (os == "Windows_NT") {
    command.argv = {"cmd", "/c", "make"};
  } else {
    command.argv = {"make"};
  }
  command.argv.insert(command.argv.end(), words.begin(), words.end());
  command.directory = directory;
  std::string here;
  if (Error error = workingDirectoryOfRun(process::lookupEnvironment, &here); error.failed()) return error;
  command.environment = makeEnvironment(process::environmentNames(), process::lookupEnvironment, directory, here, &go);
  // Made before the build starts, and inside the scratch directory, so it goes when the run
  // removes that.
  if constexpr (thisHost == Host::windows) {
    const std::string temporary = files::joinPath(directory, std::string(kMakeTemporaryDirectory));
    if (Error error = files::makeDirectories(temporary, 0700); error.failed()) return error;
  }
  command.whileWaiting = std::move(whileWaiting);
  return process::run(command);
}

}  // namespace tarvane
