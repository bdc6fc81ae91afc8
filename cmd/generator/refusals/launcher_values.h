#pragma once

// The values that only the launcher's docker run line takes (--workdir,
// --env, --volume), checked by docker run's own rules so that no launcher is
// built that docker run would refuse at every start.

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace tarvane {

struct Generator;

// The launcher's values, by docker run's rules; each gives why the value
// would make every start of the launcher fail, or empty when it would not.
// A working directory (-w) is absolute in the container, "/..." or a Windows
// container's "C:\..." form, with no further ":" (it is mounted as
// "$PWD:WORKDIR"); empty means none.
std::string workdirProblem(std::string_view workdir);
// An environment entry (-e) has a name before any "=".
std::string environmentEntryProblem(std::string_view entry);
// A volume (-v): volume_rules.h.

// Refuses a working directory, an environment entry or a volume above; the
// error names the option and the value.
Error refuseLauncherValues(const Generator& generator);

}  // namespace tarvane
