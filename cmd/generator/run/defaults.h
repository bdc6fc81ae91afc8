#pragma once

// The defaults of a command line, filled in before the run from each option
// row's own (record/options.h). The run refuses what they made, as it
// refuses what was given (refusals/check_values.h).

#include "cmd/generator/record/options.h"

namespace tarvane {

// Applies each row's default to `*record`, in the table's order.
Error fillDefaults(Generator* record, const DefaultSources& sources);

}  // namespace tarvane
