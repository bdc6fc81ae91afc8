// The defaults of a command line (defaults.h).

#include "cmd/generator/run/defaults.h"

namespace tarvane {

Error fillDefaults(Generator* record, const DefaultSources& sources) {
  for (const GeneratorOption& row : generatorOptions()) {
    if (row.fillDefault == nullptr) continue;
    if (Error error = row.fillDefault(record, sources); error.failed()) return error;
  }
  return {};
}

}  // namespace tarvane
