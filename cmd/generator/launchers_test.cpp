// The check of each launcher after make: what a launcher of a target must be
// (launcherMismatch, with small hand-made executables and with programs that
// the real Go toolchain builds), and what LauncherCheck::verify says of each
// thing that can stand at a launcher's path.

#include "cmd/generator/launchers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cmd/generator/generator.h"
#include "testsupport/executable_fixture.h"
#include "testsupport/go_env.h"
#include "testsupport/runner.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

// The module that the fixtures are built for, that the checks ask for and that the real builds
// name in their go.mod. A case about a foreign module has to pass another one explicitly.
const std::string kModule = "example.com/hello";

// A launcher of `target` whose build settings are changed by `edit`.
template <typename Edit>
std::string launcherWith(std::string_view target, Edit edit, const std::string& module = kModule) {
  // Starts from settings that pass the check, so a case differs from a good launcher only in what
  // `edit` changes or in `module`.
  BuildSettings settings = launcherSettings(target);
  edit(settings);
  return fixtureLauncher(target, module, settings);
}

// Replaces the value in place when the key is there and appends it otherwise, so the key is not
// entered a second time.
void set(BuildSettings& settings, const std::string& key, const std::string& value) {
  for (auto& [name, old] : settings) {
    if (name == key) {
      old = value;
      return;
    }
  }
  settings.emplace_back(key, value);
}

// Leaves the key out altogether, which is not the same as an empty value: `buildMismatch` accepts
// a missing level but compares one that is present.
void drop(BuildSettings& settings, const std::string& key) {
  std::erase_if(settings, [&](const auto& setting) { return setting.first == key; });
}

// An empty result means the launcher passed. The list mixes the three formats, 32-bit and 64-bit
// CPUs and both byte orders. It also has s390x and loong64, which have no portable level, and
// darwin/arm64, the one target here whose signature is checked.
TEST(LauncherMismatch, EachTargetsFixtureLauncherPasses) {
  for (const char* target : {"linux/amd64", "linux/386", "linux/arm", "linux/arm64", "linux/riscv64", "linux/ppc64le",
                             "linux/s390x", "linux/mips", "linux/mips64le", "linux/loong64", "freebsd/amd64",
                             "darwin/amd64", "darwin/arm64", "windows/amd64", "windows/386", "windows/arm64"}) {
    EXPECT_EQ(launcherMismatch(StringBytes(fixtureLauncher(target, kModule)), target, kModule), "") << target;
  }
}

TEST(LauncherMismatch, SaysWhatTheFileIsWhatItShouldBeAndTheLikelyCause) {
  // The parts that several expected texts share. Each `want` is still compared whole, so a change
  // of wording in launchers.cpp has to be made here too.
  const std::string elfFor = ", not an ELF program for linux/amd64: ";
  const std::string wrongTarget = "go build did not get the target's GOOS and GOARCH";
  const std::string somethingElse = "make wrote something else at the launcher's path";
  // An edit that does nothing, for the case that changes only the module.
  const auto unchanged = [](BuildSettings&) {};
  // Right format and CPU but no build information, so the check gets past the headers and stops at
  // the missing `go`.
  FixtureExecutable bare{"ELF", "amd64", std::nullopt, false};
  std::string signedDarwin = fixtureLauncher("darwin/arm64", kModule);
  // Offset 0x210 is 528, which lies in the first page, hence "page 0 hash mismatch" in the
  // expected text. The build information must still read correctly after this change, or the check
  // would return an earlier mismatch and never reach the signature.
  signedDarwin[0x210] ^= 1;  // a byte of the build information's header, after the signing
  std::string unsignedDarwin =
      fixtureExecutable({"Mach-O", "arm64", fixtureModuleInfo(kModule, launcherSettings("darwin/arm64")), false});
  struct Case {
    const char* label;
    std::string target;
    std::string file;
    std::string want;
  } cases[] = {
      {"a text", "linux/amd64", "launcher\n", "no program (no ELF, Mach-O or PE header)" + elfFor + somethingElse},
      {"an empty file", "linux/amd64", "", "no program (no ELF, Mach-O or PE header)" + elfFor + somethingElse},
      {"a shell script", "linux/amd64", "#!/bin/sh\nexit 0\n",
       "no program (no ELF, Mach-O or PE header)" + elfFor + somethingElse},
      {"a Windows program under a linux name", "linux/amd64", fixtureLauncher("windows/amd64", kModule),
       "a PE program for amd64" + elfFor +
           "sh.exe on the search path runs the recipe instead of cmd, and go build built for the host"},
      {"a Windows program under a darwin name", "darwin/arm64", fixtureLauncher("windows/amd64", kModule),
       "a PE program for amd64, not a Mach-O program for darwin/arm64: sh.exe on the search path runs the recipe "
       "instead of cmd, and go build built for the host"},
      {"another CPU", "linux/amd64", fixtureLauncher("linux/arm64", kModule),
       "an ELF program for arm64" + elfFor + wrongTarget},
      {"a 32-bit build", "linux/mips64", fixtureLauncher("linux/mips", kModule),
       "an ELF program for mips, not an ELF program for linux/mips64: " + wrongTarget},
      {"the other byte order", "linux/ppc64", fixtureLauncher("linux/ppc64le", kModule),
       "an ELF program for ppc64le, not an ELF program for linux/ppc64: " + wrongTarget},
      {"a Linux program under a darwin name", "darwin/amd64", fixtureLauncher("linux/amd64", kModule),
       "an ELF program for amd64, not a Mach-O program for darwin/amd64: " + wrongTarget},
      {"a fat Mach-O", "darwin/amd64", std::string("\xca\xfe\xba\xbe\0\0\0\x02", 8) + std::string(56, '\0'),
       "a fat Mach-O (several programs in one file), not a Mach-O program for darwin/amd64: " + somethingElse},
      {"another GOOS in the build information", "linux/amd64",
       launcherWith("linux/amd64", [](BuildSettings& s) { set(s, "GOOS", "freebsd"); }),
       "a Go program built with GOOS=freebsd GOARCH=amd64, not GOOS=linux GOARCH=amd64: " + wrongTarget},
      {"no build information", "linux/amd64", fixtureExecutable(bare),
       "an ELF program for amd64 without Go's build information, not a Go launcher for linux/amd64: make wrote a "
       "program that go build did not build"},
      {"another module", "linux/amd64", launcherWith("linux/amd64", unchanged, "example.com/other"),
       "a Go program of the module example.com/other, not of example.com/hello: another build wrote the launcher's "
       "path while this one ran (another run into the same directory?)"},
      {"CGO_ENABLED=1", "linux/amd64",
       launcherWith("linux/amd64", [](BuildSettings& s) { set(s, "CGO_ENABLED", "1"); }),
       "a Go program built with CGO_ENABLED=1, not CGO_ENABLED=0: CGO_ENABLED of the builder's environment reached "
       "go build; the launcher would need the builder's C library"},
      {"GOAMD64=v3", "linux/amd64", launcherWith("linux/amd64", [](BuildSettings& s) { set(s, "GOAMD64", "v3"); }),
       "a Go program built with GOAMD64=v3, not GOAMD64=v1: GOAMD64 of the builder's environment reached go build; "
       "the launcher would not start on every amd64 machine"},
      {"GOARM=8", "linux/arm", launcherWith("linux/arm", [](BuildSettings& s) { set(s, "GOARM", "8"); }),
       "a Go program built with GOARM=8, not GOARM=5: GOARM of the builder's environment reached go build; the "
       "launcher would not start on every arm machine"},
      {"GOPPC64=power9", "linux/ppc64le",
       launcherWith("linux/ppc64le", [](BuildSettings& s) { set(s, "GOPPC64", "power9"); }),
       "a Go program built with GOPPC64=power9, not GOPPC64=power8: GOPPC64 of the builder's environment reached go "
       "build; the launcher would not start on every ppc64le machine"},
      {"the level left out as Go's default", "linux/amd64",
       launcherWith("linux/amd64", [](BuildSettings& s) { drop(s, "GOAMD64"); }), ""},
      {"GOARM with its floating point mode", "linux/arm",
       launcherWith("linux/arm", [](BuildSettings& s) { set(s, "GOARM", "5,softfloat"); }), ""},
      {"GOARM=7", "linux/arm", launcherWith("linux/arm", [](BuildSettings& s) { set(s, "GOARM", "7"); }),
       "a Go program built with GOARM=7, not GOARM=5: GOARM of the builder's environment reached go build; the "
       "launcher would not start on every arm machine"},
      // Lower levels run on more machines: Debian's Go builds GO386=softfloat by default.
      {"GO386=softfloat", "linux/386",
       launcherWith("linux/386", [](BuildSettings& s) { set(s, "GO386", "softfloat"); }), ""},
      {"GOMIPS=softfloat", "linux/mipsle",
       launcherWith("linux/mipsle", [](BuildSettings& s) { set(s, "GOMIPS", "softfloat"); }), ""},
      {"GOAMD64=v2", "linux/amd64", launcherWith("linux/amd64", [](BuildSettings& s) { set(s, "GOAMD64", "v2"); }),
       "a Go program built with GOAMD64=v2, not GOAMD64=v1: GOAMD64 of the builder's environment reached go build; "
       "the launcher would not start on every amd64 machine"},
      {"a darwin/arm64 program changed after the signing", "darwin/arm64", signedDarwin,
       "a Mach-O program for darwin/arm64 whose code signature fails (page 0 hash mismatch), not a signed one: the "
       "file changed after go build signed it; a Mac with Apple silicon would kill it"},
      {"a darwin/arm64 program without a signature", "darwin/arm64", unsignedDarwin,
       "a Mach-O program for darwin/arm64 whose code signature fails (no LC_CODE_SIGNATURE), not a signed one: the "
       "file changed after go build signed it; a Mac with Apple silicon would kill it"},
  };
  // The cases follow the order of the checks. With GOOS=freebsd, for example, the headers are
  // those of a good linux/amd64 launcher, since both systems use ELF, and only the build
  // information gives it away. An empty `want` marks a build that must be accepted, such as
  // "5,softfloat" for arm, where the part before the comma is the baseline.
  for (const Case& c : cases) {
    EXPECT_EQ(launcherMismatch(StringBytes(c.file), c.target, kModule), c.want) << c.label;
  }
}

// Counts the bytes read, of a launcher followed by `padding` bytes that are
// never stored: the check must not read them.
class CountingBytes final : public ByteSource {
 public:
  // Only `head` is held in memory; the padding is just a number, so a file of gigabytes costs no
  // more than its launcher.
  CountingBytes(std::string head, std::uint64_t padding) : head_(std::move(head)), padding_(padding) {}
  std::uint64_t size() const override { return head_.size() + padding_; }
  std::string read(std::uint64_t offset, std::size_t length) const override {
    // Also keeps the subtraction in the next line from wrapping around, as both values are
    // unsigned.
    if (offset >= size()) return {};
    // A read that crosses the end is shortened, as with a real file. Padding bytes count as read
    // too, so a check that runs into them shows up in `bytesRead`.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, size() - offset));
    read_ += count;
    std::string bytes(count, '\0');
    // Starts from zeros and lays the stored part over them. With a head of 100 bytes, a read of 50
    // at offset 80 gives 20 bytes of the head and 30 zeros. A read that starts in the padding
    // skips this and stays all zeros.
    if (offset < head_.size()) bytes.replace(0, std::min(count, head_.size() - offset), head_.substr(offset, count));
    return bytes;
  }
  std::uint64_t bytesRead() const { return read_; }

 private:
  std::string head_;
  std::uint64_t padding_;
  // Mutable because `read` is const in `ByteSource` and the check takes its source by const
  // reference.
  mutable std::uint64_t read_ = 0;
};

// darwin/arm64 is left out on purpose: its signature check reads the whole file and would break
// the limit.
TEST(LauncherMismatch, ReadsTheHeadersAndOneSectionOfA2GigabyteLauncher) {
  for (const char* target : {"linux/amd64", "windows/amd64", "darwin/amd64"}) {
    // The shift makes 2,147,483,648 bytes of padding after the launcher.
    const CountingBytes file(fixtureLauncher(target, kModule), std::uint64_t{2} << 30);
    EXPECT_EQ(launcherMismatch(file, target, kModule), "") << target;
    // The limit is 71,680 bytes over all reads of one check, so reading the same range twice
    // counts twice.
    EXPECT_LT(file.bytesRead(), 70u * 1024) << target;
  }
}

// A program that the real Go toolchain builds in `directory` for `target`
// with `settings` in its environment; empty when the build failed.
std::string realGoProgram(const TempDir& directory, const std::string& target, const Environment& settings) {
  // The module path must be `kModule`, as the go command records it in the program and
  // `buildMismatch` compares it.
  writeFile(directory / "go.mod", "module " + kModule + "\n\ngo 1.18\n");
  writeFile(directory / "main.go", "package main\n\nfunc main() {}\n");
  RunOptions options;
  options.directory = directory.path();
  options.environment = goOfflineEnvironment();
  // Splits the target at its slash, as `launcherMismatch` does; these two values come back in the
  // build information.
  options.environment["GOOS"] = target.substr(0, target.find('/'));
  options.environment["GOARCH"] = target.substr(target.find('/') + 1);
  options.environment["GOFLAGS"] = "-mod=mod";
  // Applied last, so a case can override anything set above.
  for (const auto& [name, value] : settings) options.environment[name] = value;
  // Named by GOOS alone, so all linux builds share one path. That works because the bytes are read
  // and returned before the next build replaces them.
  const std::string output = directory / ("program-" + options.environment["GOOS"].value_or(""));
  const RunResult build = runProgram({"go", "build", "-o", output, "."}, options);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this function
  // returns a string. The caller stops on the empty result instead.
  EXPECT_EQ(build.status, 0) << build.out << build.err;
  return build.status == 0 ? readFile(output) : "";
}

TEST(LauncherMismatch, ProgramsOfTheRealGoToolchain) {
  // These cases need a Go toolchain on the search path, unlike the fixture cases above.
  if (!onPath("go")) MISSING_REAL_PART("go");
  // One directory serves all builds; each call writes the same two source files again, and only
  // the environment differs.
  const TempDir directory("launcher-check");
  struct Case {
    const char* target;
    Environment settings;
    std::string want;
  } cases[] = {
      {"linux/amd64", {}, ""},
      {"darwin/arm64", {}, ""},
      {"windows/amd64", {}, ""},
      {"linux/amd64",
       {{"GOAMD64", "v3"}},
       "a Go program built with GOAMD64=v3, not GOAMD64=v1: GOAMD64 of the builder's environment reached go build; "
       "the launcher would not start on every amd64 machine"},
      {"linux/amd64",
       {{"CGO_ENABLED", "1"}},
       "a Go program built with CGO_ENABLED=1, not CGO_ENABLED=0: CGO_ENABLED of the builder's environment reached "
       "go build; the launcher would need the builder's C library"},
  };
  // Shows that the real toolchain records what the fixtures imitate. The program imports nothing,
  // yet CGO_ENABLED=1 is still recorded and refused, so the check goes by the setting and not by
  // whether C code was linked.
  for (const Case& c : cases) {
    const std::string program = realGoProgram(directory, c.target, c.settings);
    // Stops the test here, as an empty program would only add a misleading "no program" failure.
    ASSERT_FALSE(program.empty()) << c.target;
    EXPECT_EQ(launcherMismatch(StringBytes(program), c.target, kModule), c.want) << c.target;
  }
  // The Windows program that an sh.exe-run recipe builds under a darwin name.
  const std::string windows = realGoProgram(directory, "windows/amd64", {});
  // A sound Windows program, checked against a target it was not built for: the headers alone
  // decide, and the build information is never compared.
  EXPECT_EQ(launcherMismatch(StringBytes(windows), "darwin/amd64", kModule),
            "a PE program for amd64, not a Mach-O program for darwin/amd64: sh.exe on the search path runs the recipe "
            "instead of cmd, and go build built for the host");
}

// Plays a run for two targets in a temporary directory without starting make: the tests put files
// at the launchers' paths themselves, between the constructor of `LauncherCheck` and `verify`.
class LauncherCheckTest : public ::testing::Test {
 protected:
  // Sets only the fields that `LauncherCheck` reads: name, output, module and targets.
  Generator record() const {
    Generator generator;
    generator.Name = "hello";
    generator.Output = output_.path();
    generator.Module = kModule;
    generator.Targets = TextList::of({"linux/amd64", "windows/amd64"});
    return generator;
  }
  // Declared before the two paths because members are initialised in that order and both paths are
  // built from it.
  TempDir output_{"launcher-check"};
  // Spelled out instead of calling `launcherFileName`, so a change to the naming makes these tests
  // fail.
  std::string linux_ = output_ / "hello-linux-amd64";
  std::string windows_ = output_ / "hello-windows-amd64.exe";
};

TEST_F(LauncherCheckTest, SaysWhatStandsAtEachLaunchersPathAfterMake) {
  // Where the link case points. It lies in the same directory but is no launcher's path, so the
  // check does not look at it by itself.
  const std::string elsewhere = output_ / "elsewhere";
  const std::string missing = "make ended with status 0 without writing every launcher: ";
  struct Case {
    const char* label;
    std::string linuxBefore;  // "": nothing
    std::string linuxAfter;   // "keep", "launcher", "text", "link", "directory", "pipe" or "" (nothing)
    std::string want;         // the Windows launcher is always written
  } cases[] = {
      {"both written", "", "launcher", ""},
      {"an earlier launcher replaced", "earlier", "launcher", ""},
      {"not written", "", "", missing + linux_ + " (not found)"},
      {"an earlier file left", "earlier", "keep", missing + linux_ + " (unchanged since this run began)"},
      {"a text written", "", "text",
       linux_ + " is no program (no ELF, Mach-O or PE header), not an ELF program for linux/amd64: make wrote "
                "something else at the launcher's path"},
      // Go's build writes through it into the file it points at.
      {"a link planted during the build", "", "link",
       linux_ + " is a symbolic link, not a launcher: it was put there while make ran"},
      {"a directory made during the build", "", "directory",
       linux_ + " is a directory, not a launcher: it was put there while make ran"},
      {"a named pipe made during the build", "", "pipe",
       linux_ + " is a named pipe, not a launcher: it was put there while make ran"},
  };
  // Each case goes through the order of a real run: clear up, put the earlier file in place,
  // stamp, write what make would leave, verify.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // `remove_all` takes a file, a pipe, a directory or nothing at all, and removes a link without
    // touching what it points at, so whatever the previous case left is gone.
    std::filesystem::remove_all(linux_);
    std::filesystem::remove_all(elsewhere);
    if (!c.linuxBefore.empty()) writeFile(linux_, c.linuxBefore);
    // Must stand between the earlier file and the later ones: the stamps are taken here, and
    // "keep" counts as unchanged only because nothing touches the path afterwards.
    const LauncherCheck check(record());
    // What make leaves.
    writeFile(windows_, fixtureLauncher("windows/amd64", kModule));
    // Removes the earlier file first, so the launcher is a new file and not the old one written
    // over. Removing a path where nothing stands is no error.
    if (c.linuxAfter == "launcher") {
      std::filesystem::remove(linux_);
      writeFile(linux_, fixtureLauncher("linux/amd64", kModule));
    }
    if (c.linuxAfter == "text") writeFile(linux_, "launcher\n");
    if (c.linuxAfter == "link") {
      // The link leads to a launcher that would pass, so the case fails only if the link itself is
      // looked at. Following it would give an empty result.
      writeFile(elsewhere, fixtureLauncher("linux/amd64", kModule));
      ASSERT_EQ(symlink(elsewhere.c_str(), linux_.c_str()), 0);
    }
    if (c.linuxAfter == "directory") {
      ASSERT_EQ(mkdir(linux_.c_str(), 0755), 0);
    }
    if (c.linuxAfter == "pipe") {
      // Opening a pipe for reading blocks until someone writes to it, so this case would hang if
      // `verify` opened the path before asking what kind of thing it is.
      ASSERT_EQ(mkfifo(linux_.c_str(), 0644), 0);
    }
    const Error error = check.verify();
    EXPECT_EQ(error.text(), c.want);
    // No explicit status in the error stands for the ordinary failure status 1. It holds for the
    // passing cases as well, as a success carries no status either.
    EXPECT_FALSE(error.exitStatus().has_value()) << "status 1";
  }
}

// Covers the two shapes of the error: with a line of missing paths in front, and with the other
// failures alone.
TEST_F(LauncherCheckTest, EveryLauncherThatFailsIsNamedOnALineOfItsOwn) {
  // Nothing exists yet, so both stamps record an empty place. The same check is used twice below,
  // as `verify` changes nothing in it.
  const LauncherCheck check(record());
  // The Windows launcher is still absent at this point. Its path comes first in the text although
  // it is the second target, because missing paths go before all other failures.
  writeFile(linux_, fixtureLauncher("linux/amd64", "example.com/other"));
  EXPECT_EQ(check.verify().text(),
            "make ended with status 0 without writing every launcher: " + windows_ + " (not found)\n" + linux_ +
                " is a Go program of the module example.com/other, not of example.com/hello: another build wrote "
                "the launcher's path while this one ran (another run into the same directory?)");
  // Now both files exist and both are wrong. The text begins directly with the first path, without
  // an empty line, and follows the order of the targets.
  writeFile(windows_, fixtureLauncher("linux/amd64", kModule));
  EXPECT_EQ(check.verify().text(),
            linux_ +
                " is a Go program of the module example.com/other, not of example.com/hello: another build wrote "
                "the launcher's path while this one ran (another run into the same directory?)\n" +
                windows_ +
                " is an ELF program for amd64, not a PE program for windows/amd64: go build did not get "
                "the target's GOOS and GOARCH");
}

}  // namespace
}  // namespace tarvane::testing
