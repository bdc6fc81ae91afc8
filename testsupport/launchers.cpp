#include "testsupport/launchers.h"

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
  const std::string os = target.substr(0, target.find('/'));
  const std::string arch = target.substr(target.find('/') + 1);
  Launcher launcher;
  launcher.path = output + "/" + name + "-" + os + "-" + arch + (os == "windows" ? ".exe" : "");
  launcher.build = runProgram(argv, run);
  return launcher;
}

}  // namespace tarvane::testing
