#include "cmd/generator/generator.h"
// Placeholder until the generation run exists.
namespace tarvane {
Error Generator::Run() const { return Error::failure("the generation run is not built yet"); }
}  // namespace tarvane
