#pragma once

// The check of nesting that the POSIX and the Windows interrupt tests share:
// a second InterruptScope while one lives is refused, the first stays in
// force, and once it has ended the next one may come. Nesting used to pass
// silently, and the second scope's end tore down the first, whose handler then
// no longer recorded anything.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>

#include "platform/process/process.h"

namespace tarvane::process {

// `interrupt` delivers an interrupt that the first scope must record with
// `status`; `afterEnd` checks that the host's handling is back as it was.
inline void expectOneScopeAtATime(const std::function<void()>& interrupt, std::uint32_t status,
                                  const std::function<void()>& afterEnd) {
  {
    InterruptScope scope;
    try {
      InterruptScope second;
      ADD_FAILURE() << "a second scope was made while one lives";
    } catch (const std::logic_error& refused) {
      EXPECT_STREQ(refused.what(), kOneScopeAtATime);
    }
    interrupt();
    EXPECT_EQ(scope.interrupted().exitStatus(), status) << "the first scope was torn down";
  }
  afterEnd();
  InterruptScope next;
  EXPECT_TRUE(next.interrupted().ok());
}

}  // namespace tarvane::process
