#pragma once

// Host is the kind of system the program is built for, where the rules of
// the generator differ (a rule takes the host as a value, so that the tests
// of one host's rules run on the other).

namespace tarvane {

enum class Host { posix, windows };

#ifdef _WIN32
constexpr Host thisHost = Host::windows;
#else
constexpr Host thisHost = Host::posix;
#endif

}  // namespace tarvane
