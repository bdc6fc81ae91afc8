/*
 * Looks up, makes and removes one test account per role by running scripts/test-accounts.sh. use()
 * asks the script to show the account, adds it only when told there is none, and fills the object
 * from the printed variables, the password database and /etc/subuid. command() and makeDirectory()
 * then work from those stored fields, and the destructor removes the account only if this object
 * made it.
 */
#include "testsupport/accounts.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "testsupport/testsupport.h"

namespace tarvane::testing {

namespace {

std::string roleWord(AccountRole role) {
  switch (role) {
    case AccountRole::podman43: return "podman43";
    case AccountRole::podman54: return "podman54";
    case AccountRole::docker: return "docker";
    case AccountRole::builder: return "builder";
  }
  throw std::logic_error("no such account role");
}

std::string accountsScript() { return sourceDirectory() + "/scripts/test-accounts.sh"; }

// A line reads NAME:FIRST:COUNT and stoul stops at the second colon, so "app:100000:65536" gives
// 100000. The first matching line wins; 0 means no entry or no readable file.
std::uint32_t firstSubordinateIdOf(const std::string& name) {
  std::ifstream entries("/etc/subuid");
  for (std::string line; std::getline(entries, line);) {
    if (line.rfind(name + ":", 0) == 0) return static_cast<std::uint32_t>(std::stoul(line.substr(name.size() + 1)));
  }
  return 0;
}

}  // namespace

std::unique_ptr<TestAccount> TestAccount::use(AccountRole role, const Environment& environment) {
  RunOptions options;
  options.environment = environment;
  options.timeoutSeconds = 300;
  const std::string word = roleWord(role);
  RunResult shown = runProgram({"bash", accountsScript(), "show", buildDirectory(), word}, options);
  bool made = false;
  // The script's word for "not made yet".
  if (shown.status == 3) {
    const RunResult added = runProgram({"bash", accountsScript(), "add", buildDirectory(), word}, options);
    // The script's word for "no accounts can be made here".
    if (added.status == 77) return nullptr;
    if (added.status != 0) {
      throw std::runtime_error("scripts/test-accounts.sh add " + word + " failed with status " +
                               std::to_string(added.status) + ":\n" + added.err);
    }
    made = true;
    // The output of add is not parsed; the variables come from this second show, which must pass
    // the same status check as the first.
    shown = runProgram({"bash", accountsScript(), "show", buildDirectory(), word}, options);
  }
  if (shown.status != 0) {
    throw std::runtime_error("scripts/test-accounts.sh show " + word + " failed with status " +
                             std::to_string(shown.status) + ":\n" + shown.err);
  }
  const Environment exported = exportedVariables(shown.out);
  std::unique_ptr<TestAccount> account(new TestAccount);
  account->role_ = word;
  // Set, like role_, before the lookups below that can throw, so that unwinding runs the
  // destructor and removes an account just made.
  account->made_ = made;
  account->name_ = exported.at("TARVANE_ACCOUNT").value_or("");
  account->home_ = exported.at("TARVANE_ACCOUNT_HOME").value_or("");
  account->directory_ = exported.at("TARVANE_ACCOUNT_DIR").value_or("");
  const passwd* entry = getpwnam(account->name_.c_str());
  if (entry == nullptr) throw std::runtime_error("no account " + account->name_ + " after scripts/test-accounts.sh");
  account->uid_ = entry->pw_uid;
  account->gid_ = entry->pw_gid;
  account->firstSubordinateId_ = firstSubordinateIdOf(account->name_);
  return account;
}

TestAccount::~TestAccount() {
  if (!made_) return;
  RunOptions options;
  options.timeoutSeconds = 300;
  runProgram({"bash", accountsScript(), "remove", buildDirectory(), role_}, options);
}

std::vector<std::string> TestAccount::command(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& variables) const {
  std::vector<std::string> line = {"bash", accountsScript(), "run", buildDirectory(), role_};
  // The variables go before the program: command({"id"}, {"A=1"}) ends in "A=1 id".
  line.insert(line.end(), variables.begin(), variables.end());
  line.insert(line.end(), argv.begin(), argv.end());
  return line;
}

std::string TestAccount::makeDirectory(const std::string& name, unsigned mode) const {
  const std::string path = home_ + "/" + name;
  // chmod comes last because the umask can narrow the mode given to mkdir and chown can clear
  // set-id bits. A directory that already exists makes mkdir fail, and so throws.
  if (mkdir(path.c_str(), 0700) != 0 || chown(path.c_str(), uid_, gid_) != 0 ||
      chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    throw std::runtime_error("cannot make " + path + " for " + name_);
  }
  return path;
}

}  // namespace tarvane::testing
