// The one entry of the refusals: each unit's, in turn.

#include "cmd/generator/refusals/check_values.h"

#include <string>

#include "cmd/generator/environment/builders_go.h"
#include "cmd/generator/environment/environment_rules.h"
#include "cmd/generator/environment/make_environment.h"
#include "cmd/generator/environment/working_directory.h"
#include "cmd/generator/record/generator.h"
#include "cmd/generator/refusals/host_rules.h"
#include "cmd/generator/refusals/image_reference.h"
#include "cmd/generator/refusals/launcher_values.h"
#include "cmd/generator/refusals/module_path.h"
#include "cmd/generator/refusals/recipe_rules.h"
#include "cmd/generator/refusals/target_rules.h"
#include "platform/files/files.h"
#include "platform/process/process.h"

namespace tarvane {

Error checkValueRules(const Generator& generator) {
  using Refusal = Error (*)(const Generator&);
  const Refusal refusals[] = {
      checkRecipeValues, [](const Generator& values) { return checkHostValues(values); },
      refuseImage,       refuseModulePath,
      refuseTargets,     refuseLauncherValues,
  };
  for (Refusal refusal : refusals) {
    if (Error error = refusal(generator); error.failed()) return error;
  }
  return {};
}

Error checkValues(const Generator& generator, BuildersGo* go) {
  if (Error error = checkValueRules(generator); error.failed()) return error;
  std::string here;
  if (Error error = workingDirectoryOfRun(process::lookupEnvironment, &here); error.failed()) return error;
  // What the environment holds is named before Go is asked, which an
  // unknown GOEXPERIMENT would make fail; the rows that read Go's answer
  // refuse nothing yet.
  if (Error error = checkBuildEnvironment(generator, process::lookupEnvironment, here); error.failed()) return error;
  // Asked with make's environment, as the build will run it, but for GOFLAGS
  // and the temporary directories; in the working directory, or where one
  // removed under the program is not needed, the file system's root.
  const auto environment = makeEnvironment(process::environmentNames(), process::lookupEnvironment, "", here);
  const std::string directory = here.empty() && files::separator() == '/' ? "/" : here;
  if (Error error = askBuildersGo(environment, directory, go); error.failed()) return error;
  if (Error error = refuseTargetsGoDropped(generator, go->version); error.failed()) return error;
  return checkBuildEnvironment(generator, process::lookupEnvironment, here, go);
}

}  // namespace tarvane
