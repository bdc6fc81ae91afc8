// The build ID where Go's reader finds it, in hand-made programs of every
// format; the content hash streamed in pieces against one made in memory;
// and against `go tool buildid` on programs of Go 1.19 and of the newest Go.

#include "cmd/generator/formats/go_build_id.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/executable_fixture.h"
#include "testsupport/go_env.h"
#include "testsupport/runner.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

const std::string kModule = "example.com/hello";

std::string fixtureWith(const std::string& format, const std::string& arch, bool sign = false) {
  return fixtureExecutable({format, arch, fixtureModuleInfo(kModule, {}), sign});
}

// The ID of `file` and whether its bytes hash to the content ID at its end.
struct Read {
  std::string id, problem;
  bool matches = false;
};
Read readAndHash(const std::string& file) {
  const StringBytes bytes(file);
  const Executable executable = readExecutable(bytes);
  const GoBuildId found = readGoBuildId(bytes, executable);
  Read read{found.id, found.problem};
  if (!found.id.empty()) {
    const ContentHash hash = hashGoContent(bytes, executable, found.id);
    EXPECT_EQ(hash.outcome, ContentHash::Outcome::hashed) << hash.problem;
    read.matches = hash.contentId == contentIdOf(found.id);
  }
  return read;
}

TEST(GoBuildId, FoundWhereGosReaderFindsIt) {
  const std::string id = kFixtureBuildIdPlaceholder;
  const std::string action = id.substr(0, id.rfind('/') + 1);
  FixtureExecutable farText{"Mach-O", "arm64", fixtureModuleInfo(kModule, {}), true};
  farText.padding = 40 * 1024;
  farText.textOffset = 48 * 1024;
  FixtureExecutable none{"PE", "amd64", fixtureModuleInfo(kModule, {}), false};
  none.buildId = false;
  std::string unended = fixtureWith("PE", "amd64");
  unended[unended.find("\"\n \xff")] = 'x';
  std::string escaped = fixtureWith("PE", "amd64");
  escaped[escaped.find("\xff Go build ID: \"") + 17] = '\\';
  std::string otherNote = fixtureWith("ELF", "amd64");
  otherNote.replace(otherNote.find(std::string("Go\0\0", 4)), 4, std::string("GNU\0", 4));
  struct Case {
    const char* label;
    std::string file;
    Read want;  // the content ID is left out of `id`
  } cases[] = {
      {"ELF, its Go note", fixtureWith("ELF", "amd64"), {action, "", true}},
      {"a 32-bit big-endian ELF", fixtureWith("ELF", "mips"), {action, "", true}},
      {"PE, in its first bytes", fixtureWith("PE", "386"), {action, "", true}},
      {"Mach-O, signed, in its first bytes", fixtureWith("Mach-O", "arm64", true), {action, "", true}},
      {"Mach-O, its __text beyond the first 32 KiB", fixtureExecutable(farText), {action, "", true}},
      {"no build ID", fixtureExecutable(none), {}},
      {"an ELF note of another name", otherNote, {}},
      {"a marker without its end", unended, {"", "a build ID marker without its end"}},
      {"a backslash that begins no escape", escaped, {"", "a build ID that is not a Go string"}},
  };
  for (const Case& c : cases) {
    Read read = readAndHash(c.file);
    if (read.id.starts_with(action)) read.id = action;
    EXPECT_EQ(read.id, c.want.id) << c.label;
    EXPECT_EQ(read.problem, c.want.problem) << c.label;
    EXPECT_EQ(read.matches, c.want.matches) << c.label;
  }
}

// Bytes that the hash reads in pieces of 1 MiB: occurrences of the ID
// across a piece's end, and ranges left out, give the hash of the same
// bytes zeroed in memory.
TEST(GoContentHash, StreamedInPiecesAsInMemory) {
  const std::string id = "abc/def/abc";
  std::string file(3 << 20, '\0');
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>('A' + i * 7 % 23);
  constexpr std::size_t kPiece = 1 << 20;
  Executable executable;
  executable.codeSignature = FileRange{2 * kPiece - 5, 10};
  struct Case {
    const char* label;
    std::vector<std::size_t> at;      // where the ID is written
    std::vector<std::size_t> zeroed;  // where an occurrence is read as zeros
  } cases[] = {
      {"none", {}, {}},
      {"at the start and the end", {0, file.size() - id.size()}, {0, file.size() - id.size()}},
      {"across the first piece's end", {kPiece - 4}, {kPiece - 4}},
      {"ending on it", {kPiece - id.size()}, {kPiece - id.size()}},
      {"starting on it", {kPiece}, {kPiece}},
      // "abc/def/abc/def/abc": the leftmost, then the next from its end.
      {"overlapping, taken leftmost", {kPiece - 6, kPiece + 2}, {kPiece - 6}},
      {"inside the range left out", {2 * kPiece - 3}, {}},
  };
  for (const Case& c : cases) {
    std::string bytes = file;
    for (std::size_t at : c.at) bytes.replace(at, id.size(), id);
    std::string zeroed = bytes;
    zeroed.replace(2 * kPiece - 5, 10, std::string(10, '\0'));
    for (std::size_t at : c.zeroed) zeroed.replace(at, id.size(), std::string(id.size(), '\0'));
    const ContentHash hash = hashGoContent(StringBytes(bytes), executable, id);
    EXPECT_EQ(hash.contentId, contentIdText(digest::sha256(zeroed))) << c.label;
  }
}

// The host's build ID, which Go 1.24 and later derive from the Go build ID,
// is left out for those only.
TEST(GoContentHash, TheHostsBuildIdIsLeftOutFromGo124On) {
  const std::string file = fixtureWith("ELF", "amd64");
  const std::string id = readGoBuildId(StringBytes(file), readExecutable(StringBytes(file))).id;
  std::string zeroed = file;
  zeroed.replace(zeroed.find(id), id.size(), std::string(id.size(), '\0'));
  const std::string whole = contentIdText(digest::sha256(zeroed));
  zeroed.replace(0x40, 8, std::string(8, '\0'));
  const std::string leftOut = contentIdText(digest::sha256(zeroed));
  for (const auto& [version, want] : {std::pair<std::string, std::string>{"go1.19.8", whole},
                                      {"go1.23.5", whole},
                                      {"go1.24.0", leftOut},
                                      {"go1.27.4", leftOut},
                                      {"devel go1.28-0123456789ab", leftOut}}) {
    Executable executable = readExecutable(StringBytes(file));
    executable.go->goVersion = version;
    executable.hostBuildId = FileRange{0x40, 8};
    EXPECT_EQ(hashGoContent(StringBytes(file), executable, id).contentId, want) << version;
  }
}

// A source that gives fewer bytes than it says it has from `shortFrom` on,
// and counts the times `stop` was asked.
class ShortBytes final : public ByteSource {
 public:
  ShortBytes(std::string bytes, std::uint64_t shortFrom) : bytes_(std::move(bytes)), shortFrom_(shortFrom) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::string read(std::uint64_t offset, std::size_t length) const override {
    if (offset >= shortFrom_) return {};
    return bytes_.substr(offset, length);
  }

 private:
  std::string bytes_;
  std::uint64_t shortFrom_;
};

TEST(GoContentHash, AFileThatEndsEarlyOrAStop) {
  const std::string file(5 << 20, 'x');
  ContentHash hash = hashGoContent(ShortBytes(file, 2 << 20), Executable(), "a/b");
  EXPECT_EQ(hash.outcome, ContentHash::Outcome::unreadable);
  EXPECT_EQ(hash.problem, "the file could not be read at byte 2097152");
  int asked = 0;
  hash = hashGoContent(ShortBytes(file, file.size()), Executable(), "a/b", [&] { return ++asked == 3; });
  EXPECT_EQ(hash.outcome, ContentHash::Outcome::stopped);
  EXPECT_EQ(asked, 3) << "asked before each piece";
}

// Programs of the real Go toolchains, as the recipe builds a launcher: the
// content ID computed here is the one `go tool buildid` reads from the file.
TEST(GoContentHash, EqualsGosOwnOnProgramsOfGo119AndOfTheNewestGo) {
  if (!onPath("go")) MISSING_REAL_PART("go");
  const Environment newest = newestGoEnvironment();
  if (newest.empty()) MISSING_REAL_PART("the newest Go (CTest fixture newest_go)");
  const TempDir directory("go-build-id");
  writeFile(directory / "go.mod", "module " + kModule + "\n\ngo 1.18\n");
  writeFile(directory / "main.go", "package main\n\nfunc main() {}\n");
  for (const Environment& go : {goOfflineEnvironment(), newest}) {
    for (const std::string target : {"linux/amd64", "windows/amd64", "darwin/amd64", "darwin/arm64"}) {
      RunOptions options;
      options.directory = directory.path();
      options.environment = go;
      options.environment["GOOS"] = target.substr(0, target.find('/'));
      options.environment["GOARCH"] = target.substr(target.find('/') + 1);
      const std::string program = directory / "program";
      const RunResult build = runProgram({"go", "build", "-trimpath", "-buildvcs=false", "-o", program, "."}, options);
      ASSERT_EQ(build.status, 0) << target << build.err;
      const RunResult tool = runProgram({"go", "tool", "buildid", program}, options);
      ASSERT_EQ(tool.status, 0) << target << tool.err;
      const std::string goSays = tool.out.substr(0, tool.out.find('\n'));
      const std::string file = readFile(program);
      const StringBytes bytes(file);
      const Executable executable = readExecutable(bytes);
      const std::string label = target + " of " + (executable.go ? executable.go->goVersion : "?");
      const GoBuildId found = readGoBuildId(bytes, executable);
      EXPECT_EQ(found.id, goSays) << label;
      EXPECT_EQ(hashGoContent(bytes, executable, found.id).contentId, contentIdOf(goSays)) << label;
    }
  }
}

}  // namespace
}  // namespace tarvane::testing
