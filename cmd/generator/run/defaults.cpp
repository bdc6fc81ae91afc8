// The defaults of a command line (defaults.h).

#include "cmd/generator/run/defaults.h"

#include "cmd/generator/environment/builders_go.h"
#include "cmd/generator/refusals/check_values.h"
#include "cmd/generator/refusals/module_path.h"

namespace tarvane {

Error fillDefaults(Generator* record, const DefaultSources& sources) {
  for (const GeneratorOption& row : generatorOptions()) {
    if (row.fillDefault == nullptr) continue;
    if (Error error = row.fillDefault(record, sources); error.failed()) return error;
  }
  // A default module path that Go would refuse ends the run before it
  // starts; checkValues names a value given on the command line first.
  if (record->moduleIsDefault && !modulePathProblem(record->Module).empty()) {
    BuildersGo unasked;
    return checkValues(*record, &unasked);
  }
  return {};
}

}  // namespace tarvane
