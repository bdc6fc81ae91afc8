#include "testsupport/launchers.h"

#include "cmd/generator/launchers.h"
#include "testsupport/go_env.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {

Launcher buildLauncher(const std::string& output, const std::string& name, const std::string& target,
                       const std::vector<std::string>& options, const Environment& environment) {
  std::vector<std::string> argv = {tarvaneBinary(), "--name", name, "--output", output, "--target", target};
  argv.insert(argv.end(), options.begin(), options.end());
  RunOptions run;
  run.environment = goOfflineEnvironment();
  for (const auto& [variable, value] : environment) run.environment[variable] = value;
  Launcher launcher;
  launcher.path = output + "/" + launcherFileName(name, target);
  launcher.build = runProgram(argv, run);
  return launcher;
}

}  // namespace tarvane::testing
