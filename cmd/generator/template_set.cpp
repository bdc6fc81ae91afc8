#include "cmd/generator/template_set.h"
// Placeholder until the embedded templates and the set exist.
namespace tarvane {
Error buildTemplateSet() { return {}; }
}  // namespace tarvane
