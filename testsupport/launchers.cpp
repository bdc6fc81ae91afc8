/*
 * Runs the real tarvane once for one target and gives tests short texts to compare. buildLauncher
 * keeps the run's result without judging it, so the caller has to look whether the launcher
 * exists. containerOutput and programOf describe a failure in the text they return, so a failed
 * comparison shows what was found instead.
 */
#include "testsupport/launchers.h"

#include "cmd/generator/after_build/launcher_check.h"
#include "cmd/generator/formats/executable.h"
#include "testsupport/go_env.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {

Launcher buildLauncher(const std::string& output, const std::string& name, const std::string& target,
                       const std::vector<std::string>& options, const Environment& environment) {
  std::vector<std::string> argv = {tarvaneBinary(), "--name", name, "--output", output, "--target", target};
  argv.insert(argv.end(), options.begin(), options.end());
  RunOptions run;
  run.environment = goOfflineEnvironment();
  // Written after the offline defaults, so the caller's entry wins where both name the same
  // variable.
  for (const auto& [variable, value] : environment) run.environment[variable] = value;
  Launcher launcher;
  launcher.path = output + "/" + launcherFileName(name, target);
  launcher.build = runProgram(argv, run);
  return launcher;
}

std::string containerOutput(const std::string& shown) {
  const std::size_t line = shown.find("Executing Docker command: ");
  // The whole text comes back behind a bracketed note, so it cannot pass for the container's own
  // output.
  if (line == std::string::npos) return "[no docker run in:]\n" + shown;
  const std::size_t end = shown.find('\n', line);
  if (end == std::string::npos) return "[no line end after docker run in:]\n" + shown;
  return shown.substr(end + 1);
}

std::string programOf(const std::string& path) {
  if (!pathExists(path)) return "nothing";
  const std::string bytes = readFile(path);
  const Executable program = readExecutable(StringBytes(bytes));
  if (program.format == Executable::Format::unknown) return "no program";
  std::string what = formatName(program.format) + " ";
  if (!program.go) return what + program.cpu;
  // A setting absent from the build information shows as "?", as in "ELF linux/?".
  return what + program.go->setting("GOOS").value_or("?") + "/" + program.go->setting("GOARCH").value_or("?");
}

}  // namespace tarvane::testing
