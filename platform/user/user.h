#pragma once

#include <string>

#include "platform/base/error.h"

namespace tarvane::user {

// The current user's account name: the login name on POSIX; DOMAIN\user
// (or COMPUTER\user) on Windows.
Error accountName(std::string* name);

}  // namespace tarvane::user
