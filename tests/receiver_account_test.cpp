// Launchers run by ordinary accounts, as the colleagues they are handed to
// run them: on rootless Podman 4.3 and 5.4 (DOCKER=podman) and, as a member
// of group docker, on the Docker Engine, each account set up as the README
// says (scripts/test-accounts.sh). Built by root on the private Docker 20.10
// with --embed and -w for two images: one that runs as root, one whose USER
// is the Docker account's user id (the README's remedy on Docker). A first
// start loads the archive and passes an argument, piped input and the
// container's status; what the container writes into the mounted directory
// belongs to the owner the table says. A first start on rootless Podman
// interrupted during the load leaves nothing in its temporary directory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/accounts.h"
#include "testsupport/docker_env.h"
#include "testsupport/launchers.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kRootImage[] = "localhost/tarvane-account-root:1";
constexpr char kUserImage[] = "localhost/tarvane-account-user:1";
// The interrupted test's own: it loads and removes it in the same stores
// meanwhile.
constexpr char kInterruptedImage[] = "localhost/tarvane-account-interrupted:1";

std::string receiverName(AccountRole role) {
  switch (role) {
    case AccountRole::docker: return "Docker 20.10, a member of group docker";
    case AccountRole::podman43: return "rootless Podman 4.3";
    case AccountRole::podman54: return "rootless Podman 5.4";
    case AccountRole::builder: break;
  }
  return "?";
}

class ReceiverAccountTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!dockerEngineInstalled()) {
      missing_ = "the Docker Engine is not installed (docker.io, docker-registry)";
      return;
    }
    for (AccountRole role : {AccountRole::docker, AccountRole::podman43, AccountRole::podman54}) {
      std::unique_ptr<TestAccount> account = TestAccount::use(role, dockerEnvironment());
      if (!account) {
        missing_ = "no ordinary accounts here (root, useradd, setpriv, unshare, newuidmap: scripts/test-accounts.sh)";
        accounts_.clear();
        return;
      }
      accounts_[role] = std::move(account);
    }
    suite_ = std::make_unique<TempDir>("receiver-account-test");
  }

  static void TearDownTestSuite() {
    accounts_.clear();
    launchers_.clear();
    suite_.reset();
  }

  void SetUp() override {
    if (!missing_.empty()) MISSING_REAL_PART(missing_);
  }

  // The embedding launcher `name` of `image` with -w /work, built by root
  // on the private Docker 20.10 on first use; the image runs as root, or as
  // the Docker account's user id when `asTheDockerAccount`.
  static const Launcher& launcherOf(const std::string& image, const std::string& name,
                                    bool asTheDockerAccount = false) {
    auto found = launchers_.find(image);
    if (found != launchers_.end()) return found->second;
    const Environment& docker = dockerEnvironment();
    importTestImage("docker", image, docker,
                    asTheDockerAccount ? std::to_string(account(AccountRole::docker).uid()) : "");
    return launchers_
        .emplace(image, buildLauncher(*suite_ / "dist", name, "linux/amd64",
                                      {"--image", image, "--embed", "-w", "/work"}, docker))
        .first->second;
  }

  static const TestAccount& account(AccountRole role) { return *accounts_.at(role); }

  // The launcher of `image` as the account got it: a copy in a directory
  // it can read, wherever the build lies.
  static std::string handedTo(const TestAccount& receiver, const Launcher& launcher) {
    const std::string& built = launcher.path;
    const std::string copy = receiver.directory() + "/" + std::filesystem::path(built).filename().string();
    writeFile(copy, readFile(built), 0755);
    return copy;
  }

  // What the receiver's own engine tool says to `args`, run as the account.
  static RunResult engine(AccountRole role, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {role == AccountRole::docker ? "docker" : "podman"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(account(role).command(argv));
  }

  // DOCKER for a launcher on the receiver's engine: the plain `docker`, or
  // Podman's own tool.
  static std::vector<std::string> launcherVariables(AccountRole role) {
    return role == AccountRole::docker ? std::vector<std::string>{} : std::vector<std::string>{"DOCKER=podman"};
  }

  static std::string missing_;
  static std::map<AccountRole, std::unique_ptr<TestAccount>> accounts_;
  static std::unique_ptr<TempDir> suite_;
  static std::map<std::string, Launcher> launchers_;
};

std::string ReceiverAccountTest::missing_;
std::map<AccountRole, std::unique_ptr<TestAccount>> ReceiverAccountTest::accounts_;
std::unique_ptr<TempDir> ReceiverAccountTest::suite_;
std::map<std::string, Launcher> ReceiverAccountTest::launchers_;

// Who owns what the container writes into the directory that -w mounts,
// which the account owns and which has the row's mode.
enum class Owner {
  root,         // the account can neither change it nor remove a directory that holds it
  account,      // the account's own
  subordinate,  // the account's subordinate id for the image's USER: as foreign to it as root's
  nobody,       // the container cannot write there: "Permission denied"
};

// A row per engine, image and directory: the image removed, the launcher
// loads the archive it carries, passes an argument and piped input, and
// ends with 1 for a container that ends with 3; what the container wrote
// belongs to the row's owner, and the account can remove it only when it
// is its own.
TEST_F(ReceiverAccountTest, EachEngineLoadsRunsAndWritesAsTheOwnerTableSays) {
  const Launcher& asRoot = launcherOf(kRootImage, "owner-root");
  const Launcher& asUser = launcherOf(kUserImage, "owner-user", true);
  ASSERT_BUILT(asRoot);
  ASSERT_BUILT(asUser);
  struct Row {
    AccountRole role;
    const char* image;
    const Launcher& launcher;
    unsigned mode;
    Owner owner;
  };
  const std::vector<Row> rows = {
      {AccountRole::docker, kRootImage, asRoot, 0755, Owner::root},
      {AccountRole::docker, kUserImage, asUser, 0755, Owner::account},
      {AccountRole::podman43, kRootImage, asRoot, 0755, Owner::account},
      {AccountRole::podman43, kUserImage, asUser, 0755, Owner::nobody},
      {AccountRole::podman43, kUserImage, asUser, 0777, Owner::subordinate},
      {AccountRole::podman54, kRootImage, asRoot, 0755, Owner::account},
      {AccountRole::podman54, kUserImage, asUser, 0755, Owner::nobody},
      {AccountRole::podman54, kUserImage, asUser, 0777, Owner::subordinate},
  };
  const uid_t imageUser = account(AccountRole::docker).uid();
  int number = 0;
  for (const Row& row : rows) {
    const TestAccount& receiver = account(row.role);
    const std::string name =
        receiverName(row.role) + ", " + row.image + ", a directory of mode 0" + (row.mode == 0777 ? "777" : "755");
    SCOPED_TRACE(name);
    (void)engine(row.role, {"image", "rm", row.image});
    ASSERT_NE(engine(row.role, {"image", "inspect", row.image}).status, 0) << "the image is still there";
    const std::string work = receiver.makeDirectory("work-" + std::to_string(++number), row.mode);
    RunOptions options;
    options.directory = work;
    options.input = "piped input\n";

    const RunResult first =
        runProgram(receiver.command({handedTo(receiver, row.launcher), "sh", "-c",
                                     "read -r line; echo \"$line, $1\"; mkdir made && echo written >made/file; exit 3",
                                     "sh", "an argument"},
                                    launcherVariables(row.role)),
                   options);

    EXPECT_EQ(first.status, 1) << first.out << first.err;
    EXPECT_THAT(first.out, StartsWith(std::string(kStartLines) + "Image not found locally, pulling...\n"));
    EXPECT_EQ(containerOutput(first.out), "piped input, an argument\n") << first.out << first.err;
    EXPECT_THAT(first.err, EndsWith("Error: exit status 3\n"));
    EXPECT_EQ(engine(row.role, {"image", "inspect", row.image}).status, 0) << "not loaded under its name";

    const std::string written = work + "/made/file";
    struct stat info {};
    if (row.owner == Owner::nobody) {
      EXPECT_FALSE(pathExists(written));
      EXPECT_THAT(first.err, HasSubstr("Permission denied"));
      continue;
    }
    ASSERT_EQ(stat(written.c_str(), &info), 0) << "the container wrote nothing:\n" << first.err;
    const uid_t owner = row.owner == Owner::root      ? 0
                        : row.owner == Owner::account ? receiver.uid()
                                                      : receiver.firstSubordinateId() + imageUser - 1;
    EXPECT_EQ(info.st_uid, owner);
    const RunResult removed = runProgram(receiver.command({"rm", "-rf", work + "/made"}));
    EXPECT_EQ(removed.status == 0, row.owner == Owner::account) << removed.err;
  }
}

// Whether a regular file that is not empty lies in `directory` or one level
// below it: Podman's copy of the archive, once its load has begun.
bool holdsAFileWithBytes(const std::string& directory) {
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(directory, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it.depth() <= 1 && it->is_regular_file(ignored) && it->file_size(ignored) > 0) return true;
  }
  return false;
}

// SIGTERM sent to the launcher, or Ctrl-C typed on its terminal, once
// Podman's load has begun copying the archive into its temporary directory:
// the launcher ends with 1 (also Podman 4.3's load ends with 0 then), and
// nothing is left in the temporary directory it was given.
TEST_F(ReceiverAccountTest, AnInterruptedFirstStartOnRootlessPodmanLeavesNothingInItsTemporaryDirectory) {
  const Launcher& interrupted = launcherOf(kInterruptedImage, "interrupted");
  ASSERT_BUILT(interrupted);
  int number = 0;
  for (AccountRole role : {AccountRole::podman43, AccountRole::podman54}) {
    for (bool typed : {false, true}) {
      SCOPED_TRACE(receiverName(role) + (typed ? ", Ctrl-C typed on its terminal" : ", SIGTERM sent"));
      const TestAccount& receiver = account(role);
      (void)engine(role, {"image", "rm", kInterruptedImage});
      const std::string tmp = receiver.makeDirectory("tmp-" + std::to_string(++number));
      std::vector<std::string> variables = launcherVariables(role);
      variables.push_back("TMPDIR=" + tmp);
      RunOptions options;
      options.directory = receiver.makeDirectory("interrupted-" + std::to_string(number));
      if (typed) options.in = Stream::terminal();
      options.timeoutSeconds = 120;
      // A container that fails: a load that ended before the interrupt
      // cannot end the launcher with 0 either.
      Child launcher(receiver.command({handedTo(receiver, interrupted), "false"}, variables), options);

      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!holdsAFileWithBytes(tmp) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_TRUE(holdsAFileWithBytes(tmp)) << "the load did not begin within a minute";
      if (typed) {
        launcher.typeOnTerminal("\x03");
        ASSERT_TRUE(launcher.waitForTerminal("^C")) << "the terminal did not echo Ctrl-C";
      } else {
        launcher.signal(SIGTERM);
      }
      const RunResult result = launcher.wait();

      EXPECT_EQ(result.status, 1) << result.out << result.err;
      EXPECT_EQ(listDirectory(tmp), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace tarvane::testing
