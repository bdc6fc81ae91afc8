#pragma once

// The defaults of a command line, filled in before the run: each option
// row's own (record/options.h), then the refusal of a default module path
// that Go would refuse.

#include "cmd/generator/record/options.h"

namespace tarvane {

// Applies each row's default to `*record`, in the table's order. A default
// module path that Go would refuse is refused here, before the run, by
// checkValues: the values it is made from are named first when they are at
// fault.
Error fillDefaults(Generator* record, const DefaultSources& sources);

}  // namespace tarvane
