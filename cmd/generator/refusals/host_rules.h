#pragma once

#include "platform/base/error.h"
#include "platform/base/host.h"

namespace tarvane {

struct Generator;

// Refuses a value that the host would misread before the build sees it. On
// Windows the recipe's lines run through cmd, which expands "%NAME%" and
// drops "^", so Name and Output may hold neither; and Name becomes file
// names, which cannot hold '<', '>', ':', '"', '|', '?', '*' or a control
// character; with Embed, neither '[' nor ']', which Go cannot take literally
// in the path of the directory that embeds the image, named after Name. On
// a POSIX host the recipe's shell reads a backslash as an escape, so Name and
// Output may hold none. The error names the option.
Error checkHostValues(const Generator& generator, Host host = thisHost);

}  // namespace tarvane
