// The Windows half of InterruptScope. Console control events are not caught
// yet: Ctrl-C, Ctrl-Break and closing the console end the program as they
// always have, and the child gets them through the shared console.

#include "platform/process/process.h"

namespace tarvane::process {

InterruptScope::InterruptScope() = default;
InterruptScope::~InterruptScope() = default;

Error InterruptScope::interrupted() const { return {}; }

}  // namespace tarvane::process
