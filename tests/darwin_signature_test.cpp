// The darwin launchers that the real tarvane builds (real make, the real Go
// toolchain), read as the macOS kernel reads them before it runs a program
// (cmd/generator/formats/code_signature.h). A Mac with Apple silicon kills an arm64 program whose
// code signature is missing or does not match its bytes, so the darwin/arm64
// launchers of both variants must carry the ad-hoc signature that Go's linker
// writes, intact; copies changed after the build must fail the same check.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "cmd/generator/formats/code_signature.h"
#include "testsupport/docker_env.h"
#include "testsupport/launchers.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

// Launchers built on first use and kept for the suite: under CTest each test
// runs in a process of its own, which then builds only the ones it uses.
class DarwinSignatureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { suite_ = std::make_unique<TempDir>("darwin-signature-test"); }

  static void TearDownTestSuite() {
    launchers_.clear();
    suite_.reset();
  }

  static const Launcher& pulling(const std::string& target) {
    return built("pulling " + target, [&] {
      return buildLauncher(*suite_ / "dist", "pulling", target, {"--image", "example.org/app:1"});
    });
  }

  // darwin/arm64, carrying the test image of the private Docker Engine.
  static const Launcher& embedding() {
    return built("embedding", [] {
      return buildLauncher(*suite_ / "dist", "embedding", "darwin/arm64", {"--image", kTestImage, "--embed"},
                           dockerEnvironment());
    });
  }

  // Checks an arm64 launcher as Apple silicon would, then what Go's linker
  // writes, and keeps the figures in the test's record.
  static MachO checkSignedByGo(const std::string& file) {
    MachO macho = checkMachO(file);
    EXPECT_EQ(macho.error, "");
    EXPECT_EQ(macho.cpuType, kCpuArm64);
    EXPECT_EQ(macho.fileType, kMachExecutable);
    // After a failure the signature's fields may be unread.
    if (!macho.error.empty() || !macho.signature) return macho;
    EXPECT_EQ(macho.signature->flags, kSignedAdHoc | kSignedByLinker);
    EXPECT_EQ(macho.signature->pageSize, 4096u);
    RecordProperty("file_bytes", std::to_string(file.size()));
    RecordProperty("pages_checked", std::to_string(macho.signature->pagesChecked));
    return macho;
  }

 private:
  static const Launcher& built(const std::string& key, const std::function<Launcher()>& build) {
    auto found = launchers_.find(key);
    if (found == launchers_.end()) found = launchers_.emplace(key, build()).first;
    return found->second;
  }

  static std::unique_ptr<TempDir> suite_;
  static std::map<std::string, Launcher> launchers_;
};

std::unique_ptr<TempDir> DarwinSignatureTest::suite_;
std::map<std::string, Launcher> DarwinSignatureTest::launchers_;

TEST_F(DarwinSignatureTest, PullingArm64LauncherIsSignedAdHocAndEveryPageMatches) {
  const Launcher& launcher = pulling("darwin/arm64");
  ASSERT_BUILT(launcher);

  checkSignedByGo(readFile(launcher.path));
}

// The image archive lies inside the code that the page hashes cover.
TEST_F(DarwinSignatureTest, EmbeddingArm64LauncherIsSignedAdHocAndEveryPageMatches) {
  if (!dockerEngineInstalled()) MISSING_REAL_PART("the Docker Engine is not installed (docker.io, docker-registry)");
  const Launcher& launcher = embedding();
  ASSERT_BUILT(launcher);

  checkSignedByGo(readFile(launcher.path));
}

// What breaks a program on Apple silicon after the build (a patch, data
// appended, a cut-off download) fails the check, and the check says where.
TEST_F(DarwinSignatureTest, ACopyChangedAfterTheBuildFailsTheCheck) {
  const Launcher& launcher = pulling("darwin/arm64");
  ASSERT_BUILT(launcher);
  const std::string original = readFile(launcher.path);
  const MachO signedByGo = checkSignedByGo(original);
  ASSERT_EQ(signedByGo.error, "");
  ASSERT_TRUE(signedByGo.signature);
  const std::size_t codeLimit = signedByGo.signature->codeLimit;

  struct Case {
    std::string name;
    std::function<void(std::string&)> change;
    std::string error;
  };
  const auto flip = [](std::size_t at) { return [at](std::string& file) { file[at] = static_cast<char>(~file[at]); }; };
  const Case cases[] = {
      {"a byte in the middle of the code", flip(codeLimit / 2),
       "page " + std::to_string(codeLimit / 2 / 4096) + " hash mismatch"},
      {"the last byte before the code limit", flip(codeLimit - 1),
       "page " + std::to_string((codeLimit - 1) / 4096) + " hash mismatch"},
      {"4 bytes appended", [](std::string& file) { file += "data"; }, "4 bytes after the signature"},
      {"the last byte cut off", [](std::string& file) { file.pop_back(); },
       "the signature runs 1 byte past the end of the file"},
  };
  for (const Case& c : cases) {
    std::string copy = original;
    c.change(copy);
    EXPECT_EQ(checkMachO(copy).error, c.error) << c.name;
  }
}

// Intel Macs run x86-64 programs without a signature, and Go's linker
// writes none for them.
TEST_F(DarwinSignatureTest, Amd64LauncherIsAnX86_64MachOExecutable) {
  const Launcher& launcher = pulling("darwin/amd64");
  ASSERT_BUILT(launcher);

  const MachO macho = checkMachO(readFile(launcher.path));

  EXPECT_EQ(macho.error, "");
  EXPECT_EQ(macho.cpuType, kCpuX86_64);
  EXPECT_EQ(macho.fileType, kMachExecutable);
  EXPECT_GT(macho.commands, 0u);
  EXPECT_FALSE(macho.signature);
}

}  // namespace
}  // namespace tarvane::testing
