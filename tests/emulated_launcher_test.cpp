// Linux launchers for other CPUs, built by the real tarvane with --embed and
// started under Debian's qemu user-mode emulators (qemu 10, from
// bookworm-backports: scripts/qemu-user.sh) on the real Docker Engine: the
// launcher runs emulated, the `docker` it starts is the host's own program,
// so the archive it carries is loaded into the private engine and the
// container's output comes back through it. The linux/386 launcher is also
// checked by its header, as a 32-bit program (the kernel here runs none
// natively).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "cmd/generator/after_build/launcher_check.h"
#include "testsupport/docker_env.h"
#include "testsupport/go_env.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

constexpr char kImage[] = "localhost/tarvane-emulated:1";
constexpr char kName[] = "emulated";

struct Emulated {
  const char* target;
  const char* emulator;
};
const std::vector<Emulated> kEmulated = {
    {"linux/arm64", "qemu-aarch64"},   {"linux/arm", "qemu-arm"},     {"linux/riscv64", "qemu-riscv64"},
    {"linux/ppc64le", "qemu-ppc64le"}, {"linux/s390x", "qemu-s390x"}, {"linux/386", "qemu-i386"},
};

// The emulator's path: the qemu that scripts/qemu-user.sh fetched for this
// build (the CTest fixture qemu_user).
std::string emulatorPath(const Emulated& e) { return std::string(TARVANE_QEMU_BIN) + "/" + e.emulator; }

RunResult docker(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"docker"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.environment = dockerEnvironment();
  return runProgram(argv, options);
}

// CTest runs each test in a process of its own: each builds only its own
// launchers, in one run of tarvane.
class EmulatedLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dockerEngineInstalled()) MISSING_REAL_PART("the Docker Engine is not installed (docker.io, docker-registry)");
  }

  // Builds the launchers of `targets` for kImage, carrying the test image
  // under that name when `embed`: an image of its own, which the test
  // removes and loads, so it shares no image with tests that tag the test
  // image meanwhile.
  RunResult build(const std::vector<std::string>& targets, bool embed) {
    std::vector<std::string> argv = {tarvaneBinary(), "--name", kName, "--image", kImage, "--output", work_ / "dist"};
    if (embed) {
      importTestImage("docker", kImage, dockerEnvironment());
      argv.push_back("--embed");
    }
    for (const std::string& target : targets) {
      argv.push_back("--target");
      argv.push_back(target);
    }
    RunOptions options;
    options.environment = goOfflineEnvironment();
    for (const auto& [variable, value] : dockerEnvironment()) options.environment[variable] = value;
    return runProgram(argv, options);
  }

  std::string launcher(const std::string& target) const { return work_ / "dist/" + launcherFileName(kName, target); }

  TempDir work_{"emulated-launcher-test"};
};

TEST_F(EmulatedLauncherTest, EachCpuLoadsItsArchivePassesInputAndGetsTheOutputBack) {
  std::vector<std::string> targets;
  for (const Emulated& e : kEmulated) {
    if (!pathExists(emulatorPath(e))) {
      MISSING_REAL_PART(emulatorPath(e) + " is missing (bash scripts/qemu-user.sh " TARVANE_QEMU_BIN "/../..)");
    }
    targets.push_back(e.target);
  }
  RunResult built = build(targets, true);
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  for (const Emulated& e : kEmulated) {
    docker({"rmi", kImage});
    ASSERT_NE(docker({"image", "inspect", kImage}).status, 0) << e.target;
    RunOptions options;
    options.environment = dockerEnvironment();
    options.input = "from the " + std::string(e.target) + " launcher\n";

    RunResult run =
        runProgram({emulatorPath(e), launcher(e.target), "sh", "-c", "read line; echo \"got: $line\""}, options);

    EXPECT_EQ(run.status, 0) << e.target << "\n" << run.out << run.err;
    EXPECT_THAT(run.out, StartsWith("Starting container execution...\n"
                                    "Checking if image exists locally...\n"
                                    "Image not found locally, pulling...\n"
                                    "Loaded image: " +
                                    std::string(kImage) + "\n"))
        << e.target;
    EXPECT_THAT(run.out, EndsWith("\ngot: from the " + std::string(e.target) + " launcher\n")) << e.target;
    EXPECT_EQ(run.err, "") << e.target;
    EXPECT_EQ(docker({"image", "inspect", kImage}).status, 0) << e.target << ": the archive was not loaded";
  }
  docker({"rmi", kImage});
}

// The 32-bit x86 launcher, by its ELF header: class, byte order, type and
// machine.
TEST_F(EmulatedLauncherTest, X86LauncherIsA32BitElfExecutable) {
  RunResult built = build({"linux/386"}, false);
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  const std::string bytes = readFile(launcher("linux/386"));
  ASSERT_GE(bytes.size(), 20u);
  auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
  EXPECT_EQ(bytes.substr(0, 4), "\177ELF");
  EXPECT_EQ(byte(4), 1) << "ELFCLASS32";
  EXPECT_EQ(byte(5), 1) << "little-endian";
  EXPECT_EQ(byte(16) | byte(17) << 8, 2) << "ET_EXEC";
  EXPECT_EQ(byte(18) | byte(19) << 8, 3) << "EM_386";
}

}  // namespace
}  // namespace tarvane::testing
