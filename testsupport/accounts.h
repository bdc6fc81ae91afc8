#pragma once

// Ordinary accounts for the tests of receivers and builders without root,
// made by scripts/test-accounts.sh, one for each role and build directory,
// set up as the README tells such a user to: rootless Podman 4.3 and 5.4, a
// member of group docker. CTest's fixture ordinary_accounts makes them
// before the tests that use them and removes them after those, also when a
// test program died; a test program started outside the fixture makes the
// ones it uses and removes them when it ends.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/runner.h"

namespace tarvane::testing {

enum class AccountRole { podman43, podman54, docker, builder };

class TestAccount {
 public:
  // The account of `role`, made now when the fixture has not made it, for
  // the docker roles on the engine whose DOCKER_HOST `environment` holds.
  // Nothing when the script cannot make accounts here (not root, a tool
  // missing): the test reports MISSING_REAL_PART. Throws when the set-up
  // fails.
  static std::unique_ptr<TestAccount> use(AccountRole role, const Environment& environment = {});
  ~TestAccount();
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;

  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  // The account's own home.
  const std::string& home() const { return home_; }
  // A directory of root's that the account can read, for what a test hands
  // to it (a launcher, say).
  const std::string& directory() const { return directory_; }
  // The first of its subordinate user ids (/etc/subuid): a rootless
  // container's user N is that id plus N - 1 on the host.
  std::uint32_t firstSubordinateId() const { return firstSubordinateId_; }

  // The command line that runs `argv` as the account, in its own
  // environment with `variables` (NAME=VALUE) added; the program keeps the
  // process id of what the runner starts.
  std::vector<std::string> command(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& variables = {}) const;
  // A directory `name` in the home, owned by the account, with `mode`.
  std::string makeDirectory(const std::string& name, unsigned mode = 0755) const;

 private:
  TestAccount() = default;
  std::string role_, name_, home_, directory_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::uint32_t firstSubordinateId_ = 0;
  bool made_ = false;  // made by this object, which removes it
};

}  // namespace tarvane::testing
