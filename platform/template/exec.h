#pragma once

#include "platform/base/error.h"
#include "platform/template/parse.h"
#include "platform/template/template.h"

namespace tarvane::tmpl {

// Walks `tree` with `data` as the dot, writing to `out` as it goes. A write
// error ends the walk and comes back unchanged; an evaluation error reads
// "template: NAME:LINE:COL: executing "NAME" at <NODE>: message".
Error executeTree(const Tree& tree, Writer& out, const Value& data);

}  // namespace tarvane::tmpl
