// The checks after the build on one file: what a launcher of a target must
// be (launcherMismatch), with small hand-made executables and with programs
// that the real Go toolchain builds; and the table of checks itself.

#include "cmd/generator/after_build/launcher_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "cmd/generator/targets/portable_levels.h"
#include "cmd/generator/targets/targets.h"
#include "testsupport/executable_fixture.h"
#include "testsupport/go_env.h"
#include "testsupport/runner.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

const std::string kModule = "example.com/hello";

// A launcher of `target` whose build settings are changed by `edit`.
template <typename Edit>
std::string launcherWith(std::string_view target, Edit edit, const std::string& module = kModule) {
  BuildSettings settings = launcherSettings(target);
  edit(settings);
  return fixtureLauncher(target, module, settings);
}

void set(BuildSettings& settings, const std::string& key, const std::string& value) {
  for (auto& [name, old] : settings) {
    if (name == key) {
      old = value;
      return;
    }
  }
  settings.emplace_back(key, value);
}

void drop(BuildSettings& settings, const std::string& key) {
  std::erase_if(settings, [&](const auto& setting) { return setting.first == key; });
}

// A linux/amd64 launcher whose ELF headers name `interpreter`, as one linked
// with -buildmode=pie does.
std::string launcherNeeding(std::string_view target, const std::string& interpreter) {
  FixtureExecutable executable{"ELF", std::string(target.substr(target.find('/') + 1)),
                               fixtureModuleInfo(kModule, launcherSettings(target)), false};
  executable.interpreter = interpreter;
  return fixtureExecutable(executable);
}

// Every target of the table that a launcher is built for and whose format
// the fixture writes (all but aix's XCOFF), as Go's linker writes its
// program (targets.h: the format, the CPU, the signature, the loader): each
// passes, and each ELF one that needs another loader is refused, naming the
// loader of the target or a static program. Go's own programs are held to
// the table by targets_test.cpp.
TEST(LauncherMismatch, EachTargetsLauncherPassesAndOneThatNeedsAnotherLoaderFails) {
  std::size_t checked = 0;
  for (const OperatingSystem& system : kOperatingSystems) {
    for (const Architecture& architecture : kArchitectures) {
      const std::string target = std::string(system.goos) + "/" + std::string(architecture.goarch);
      const bool written = system.format == ProgramFormat::elf ||
                           (system.format == ProgramFormat::macho && architecture.machine.macho != 0) ||
                           (system.format == ProgramFormat::pe && architecture.machine.pe != 0);
      if (!launcherBuiltFor(target) || !written) continue;
      ++checked;
      EXPECT_EQ(launcherMismatch(StringBytes(fixtureLauncher(target, kModule)), target, kModule), "") << target;
      if (system.format != ProgramFormat::elf) continue;
      const std::string_view loader = loaderOf(target);
      const std::string wanted = loader.empty() ? "not a static program for " + target
                                                : "not one that needs " + std::string(loader) + " alone";
      EXPECT_THAT(launcherMismatch(StringBytes(launcherNeeding(target, "/lib/ld-musl.so.1")), target, kModule),
                  ::testing::HasSubstr("needs the dynamic loader /lib/ld-musl.so.1, " + wanted))
          << target;
    }
  }
  EXPECT_GE(checked, 19u);
}

TEST(LauncherMismatch, SaysWhatTheFileIsWhatItShouldBeAndTheLikelyCause) {
  const std::string elfFor = ", not an ELF program for linux/amd64: ";
  const std::string wrongTarget = "go build did not get the target's GOOS and GOARCH";
  const std::string somethingElse = "make wrote something else at the launcher's path";
  const auto unchanged = [](BuildSettings&) {};
  FixtureExecutable bare{"ELF", "amd64", std::nullopt, false};
  std::string signedDarwin = fixtureLauncher("darwin/arm64", kModule);
  signedDarwin.back() ^= 1;  // the last byte of the last page's hash, which ends the file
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
      {"-buildmode=pie", "linux/amd64",
       launcherWith("linux/amd64", [](BuildSettings& s) { set(s, "-buildmode", "pie"); }),
       "a Go program built with -buildmode=pie, not -buildmode=exe: make wrote a program that the recipe's go build "
       "did not build"},
      {"a launcher that needs glibc's loader", "linux/amd64",
       launcherNeeding("linux/amd64", "/lib64/ld-linux-x86-64.so.2"),
       "an ELF program for amd64 that needs the dynamic loader /lib64/ld-linux-x86-64.so.2, not a static program "
       "for linux/amd64: make wrote a program that the recipe's go build did not build; the launcher would not "
       "start where that loader is missing (a container, a system of another C library)"},
      {"an openbsd launcher that needs its system's loader", "openbsd/amd64",
       launcherNeeding("openbsd/amd64", "/usr/libexec/ld.so"), ""},
      {"an openbsd launcher that needs another loader", "openbsd/amd64",
       launcherNeeding("openbsd/amd64", "/lib64/ld-linux-x86-64.so.2"),
       "an ELF program for amd64 that needs the dynamic loader /lib64/ld-linux-x86-64.so.2, not one that needs "
       "/usr/libexec/ld.so alone, as Go's runtime for openbsd does: make wrote a program that the recipe's go build "
       "did not build; the launcher would not start where that loader is missing (a container, a system of another "
       "C library)"},
      // What the content ID leaves out: the signature's own bytes.
      {"a darwin/arm64 program whose signature changed", "darwin/arm64", signedDarwin,
       "a Mach-O program for darwin/arm64 whose code signature fails (page 0 hash mismatch), not a signed one: its "
       "signature changed after go build wrote it; a Mac with Apple silicon would kill it"},
      {"a darwin/arm64 program without a signature", "darwin/arm64", unsignedDarwin,
       "a Mach-O program for darwin/arm64 whose code signature fails (no LC_CODE_SIGNATURE), not a signed one: make "
       "wrote a program that go build's linker did not sign; a Mac with Apple silicon would kill it"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(launcherMismatch(StringBytes(c.file), c.target, kModule, Host::posix), c.want) << c.label;
  }
}

TEST(LauncherMismatch, EachTargetsPortableLevel) {
  const auto level = [](std::string_view target, const std::string& key, const std::string& value) {
    return launcherWith(target, [&](BuildSettings& s) { set(s, key, value); });
  };
  // What the check says of a level above an architecture's.
  const auto higher = [](const std::string& key, const std::string& value, const std::string& base,
                         const std::string& arch) {
    return "a Go program built with " + key + "=" + value + ", not " + key + "=" + base + ": " + key +
           " of the builder's environment reached go build; the launcher would not start on every " + arch + " machine";
  };
  // And of one below what a target's runtime needs.
  const auto lower = [](const std::string& value, const std::string& target) {
    return "a Go program built with GOARM=" + value + ", not GOARM=7: the recipe's GOARM=7 for " + target +
           " did not reach go build; Go's runtime for " + target + " would not start";
  };
  struct Case {
    std::string target;
    std::string file;
    std::string want;
  } cases[] = {
      {"linux/amd64", level("linux/amd64", "GOAMD64", "v3"), higher("GOAMD64", "v3", "v1", "amd64")},
      {"linux/amd64", level("linux/amd64", "GOAMD64", "v2"), higher("GOAMD64", "v2", "v1", "amd64")},
      {"linux/amd64", launcherWith("linux/amd64", [](BuildSettings& s) { drop(s, "GOAMD64"); }), ""},
      {"linux/arm", level("linux/arm", "GOARM", "7"), higher("GOARM", "7", "5", "arm")},
      {"linux/arm", level("linux/arm", "GOARM", "5,softfloat"), ""},
      {"linux/ppc64le", level("linux/ppc64le", "GOPPC64", "power9"), higher("GOPPC64", "power9", "power8", "ppc64le")},
      // Lower levels run on more machines: Debian's Go builds GO386=softfloat by default.
      {"linux/386", level("linux/386", "GO386", "softfloat"), ""},
      {"linux/mipsle", level("linux/mipsle", "GOMIPS", "softfloat"), ""},
      // Go's runtime for these refuses to start below ARMv7 (on several processors).
      {"windows/arm", level("windows/arm", "GOARM", "7"), ""},
      {"windows/arm", level("windows/arm", "GOARM", "5"), lower("5", "windows/arm")},
      {"freebsd/arm", level("freebsd/arm", "GOARM", "6"), lower("6", "freebsd/arm")},
      {"openbsd/arm", level("openbsd/arm", "GOARM", "7"), ""},
      {"linux/arm", level("linux/arm", "GOAMD64", "v1"),
       "a Go program built with GOAMD64=v1, not the level setting of the launcher's own architecture alone: make "
       "wrote a program that the recipe's go build did not build"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(launcherMismatch(StringBytes(c.file), c.target, kModule), c.want) << c.target << " " << c.want;
  }
}

// A Go older than 1.18 writes pointers to its version and module
// information; the recipe's go build -buildvcs=false needs 1.18, so such a
// program at a launcher's path was built by something else.
TEST(LauncherMismatch, AProgramOfAGoOlderThan118IsNamedByItsVersion) {
  FixtureExecutable old{"ELF", "amd64", fixtureModuleInfo(kModule, {}), false};
  old.pointerFormVersion = "go1.17.13";
  EXPECT_EQ(launcherMismatch(StringBytes(fixtureExecutable(old)), "linux/amd64", kModule),
            "a Go program built by go1.17.13, not by Go 1.18 or later: make wrote a program that the recipe's go "
            "build did not build (its -buildvcs=false needs Go 1.18)");
}

// Only a Windows make runs the recipe with sh.exe, which builds every
// launcher for the host: a PE of the host's CPU at any other target's path.
TEST(LauncherMismatch, CausesFitTheHost) {
  const std::string shExe = "sh.exe on the search path runs the recipe instead of cmd, and go build built for the host";
  const std::string noTarget = "go build did not get the target's GOOS and GOARCH";
  const std::string windowsProgram = fixtureLauncher("windows/amd64", kModule);
  struct Case {
    std::string target;
    std::string file;
    std::string is;  // what the check says the file is and should be
    std::string onWindows, onPosix;
  } cases[] = {
      {"linux/amd64", windowsProgram, "a PE program for amd64, not an ELF program for linux/amd64", shExe, noTarget},
      {"darwin/arm64", windowsProgram, "a PE program for amd64, not a Mach-O program for darwin/arm64", shExe,
       noTarget},
      {"windows/arm64", windowsProgram, "a PE program for amd64, not a PE program for windows/arm64", shExe, noTarget},
      {"darwin/amd64", fixtureLauncher("linux/amd64", kModule),
       "an ELF program for amd64, not a Mach-O program for darwin/amd64", noTarget, noTarget},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(launcherMismatch(StringBytes(c.file), c.target, kModule, Host::windows), c.is + ": " + c.onWindows);
    EXPECT_EQ(launcherMismatch(StringBytes(c.file), c.target, kModule, Host::posix), c.is + ": " + c.onPosix);
  }
}

// Counts the bytes read and the largest single read.
class CountingBytes final : public ByteSource {
 public:
  explicit CountingBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::string read(std::uint64_t offset, std::size_t length) const override {
    std::string piece = StringBytes(bytes_).read(offset, length);
    read_ += piece.size();
    largest_ = std::max(largest_, piece.size());
    return piece;
  }
  std::uint64_t bytesRead() const { return read_; }
  std::size_t largestRead() const { return largest_; }

 private:
  std::string bytes_;
  mutable std::uint64_t read_ = 0;
  mutable std::size_t largest_ = 0;
};

// A launcher that carries an image is read whole for its content ID, once
// and a megabyte at a time (twice for darwin/arm64, whose signature is
// checked page by page), whatever its size: the headers and the build
// information add a few KiB.
TEST(LauncherMismatch, ReadsALauncherOnceAMegabyteAtATime) {
  for (const char* target : {"linux/amd64", "windows/amd64", "darwin/amd64", "darwin/arm64"}) {
    FixtureExecutable large{"", "", fixtureModuleInfo(kModule, launcherSettings(target)), false};
    const std::string os = std::string(target).substr(0, std::string(target).find('/'));
    large.format = os == "darwin" ? "Mach-O" : os == "windows" ? "PE" : "ELF";
    large.arch = std::string(target).substr(std::string(target).find('/') + 1);
    large.sign = std::string(target) == "darwin/arm64";
    large.padding = 24 << 20;
    const CountingBytes file(fixtureExecutable(large));
    EXPECT_EQ(launcherMismatch(file, target, kModule), "") << target;
    const std::uint64_t wholeReads = large.sign ? 2 : 1;
    EXPECT_GE(file.bytesRead(), wholeReads * file.size()) << target;
    // The headers, the build information, the signature's page hashes.
    EXPECT_LT(file.bytesRead(), wholeReads * file.size() + file.size() / 128 + 128 * 1024) << target;
    EXPECT_LE(file.largestRead(), std::size_t{1} << 20) << target;
  }
}

// A program that the real Go toolchain builds in `directory` for `target`,
// as the recipe builds a launcher, with `settings` in its environment;
// empty when the build failed.
std::string realGoProgram(const TempDir& directory, const std::string& target, const Environment& settings) {
  writeFile(directory / "go.mod", "module " + kModule + "\n\ngo 1.18\n");
  writeFile(directory / "main.go", "package main\n\nfunc main() {}\n");
  RunOptions options;
  options.directory = directory.path();
  options.environment = goOfflineEnvironment();
  options.environment["GOOS"] = target.substr(0, target.find('/'));
  options.environment["GOARCH"] = target.substr(target.find('/') + 1);
  for (const auto& [name, value] : settings) options.environment[name] = value;
  const std::string output = directory / ("program-" + options.environment["GOOS"].value_or(""));
  const RunResult build = runProgram({"go", "build", "-trimpath", "-buildvcs=false", "-o", output, "."}, options);
  EXPECT_EQ(build.status, 0) << build.out << build.err;
  return build.status == 0 ? readFile(output) : "";
}

TEST(LauncherMismatch, ProgramsOfTheRealGoToolchain) {
  if (!onPath("go")) MISSING_REAL_PART("go");
  const TempDir directory("launcher-check");
  const std::string flags = goOfflineEnvironment()["GOFLAGS"].value_or("");
  struct Case {
    const char* target;
    Environment settings;
    std::string want;
  } cases[] = {
      {"linux/amd64", {}, ""},
      {"darwin/arm64", {}, ""},
      {"windows/amd64", {}, ""},
      // Go's runtime for openbsd calls the system's C library through its loader.
      {"openbsd/amd64", {}, ""},
      {"windows/arm", {{"GOARM", "7"}}, ""},
      // They leave out symbols and debugging information; Go records no
      // -ldflags under -trimpath.
      {"linux/amd64", {{"GOFLAGS", flags + " -ldflags=-s"}}, ""},
      {"linux/amd64",
       {{"GOAMD64", "v3"}},
       "a Go program built with GOAMD64=v3, not GOAMD64=v1: GOAMD64 of the builder's environment reached go build; "
       "the launcher would not start on every amd64 machine"},
      {"linux/amd64",
       {{"CGO_ENABLED", "1"}},
       "a Go program built with CGO_ENABLED=1, not CGO_ENABLED=0: CGO_ENABLED of the builder's environment reached "
       "go build; the launcher would need the builder's C library"},
      {"windows/arm",
       {{"GOARM", "5"}},
       "a Go program built with GOARM=5, not GOARM=7: the recipe's GOARM=7 for windows/arm did not reach go build; "
       "Go's runtime for windows/arm would not start"},
      // What GOFLAGS could bring is refused before the build (go_flags.h);
      // this second line still refuses it from a go build the recipe did
      // not run. Go 1.19 does not record -buildmode; the headers show it.
      {"linux/amd64",
       {{"GOFLAGS", flags + " -buildmode=pie"}},
       "an ELF program for amd64 that needs the dynamic loader /lib64/ld-linux-x86-64.so.2, not a static program "
       "for linux/amd64: make wrote a program that the recipe's go build did not build; the launcher would not "
       "start where that loader is missing (a container, a system of another C library)"},
      {"linux/amd64",
       {{"GOFLAGS", flags + " -tags=appengine"}},
       "a Go program built with -tags=appengine, a setting this check does not know, not as the recipe builds it: a "
       "Go newer than this check records it, or make wrote a program that the recipe's go build did not build"},
      {"linux/amd64",
       {{"GOEXPERIMENT", "fieldtrack"}},
       "a Go program built with GOEXPERIMENT=fieldtrack, a setting this check does not know, not as the recipe "
       "builds it: a Go newer than this check records it, or make wrote a program that the recipe's go build did "
       "not build"},
  };
  for (const Case& c : cases) {
    const std::string program = realGoProgram(directory, c.target, c.settings);
    ASSERT_FALSE(program.empty()) << c.target;
    EXPECT_EQ(launcherMismatch(StringBytes(program), c.target, kModule), c.want) << c.target << " " << c.want;
  }
  // The Windows program that an sh.exe-run recipe builds under a darwin name.
  const std::string windows = realGoProgram(directory, "windows/amd64", {});
  EXPECT_EQ(launcherMismatch(StringBytes(windows), "darwin/amd64", kModule, Host::windows),
            "a PE program for amd64, not a Mach-O program for darwin/amd64: sh.exe on the search path runs the recipe "
            "instead of cmd, and go build built for the host");
}

// go build keeps a launcher whose build ID names this very build, whatever
// happened to the rest of its bytes: a launcher cut short or changed in place
// is what a second run into the same --output finds.
TEST(LauncherMismatch, TheContentIdProvesTheBytesAreWhatGoBuildWrote) {
  if (!onPath("go")) MISSING_REAL_PART("go");
  const TempDir directory("content-id");
  const auto changed = [](std::string file, std::size_t at, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) file[at + i] = static_cast<char>(~file[at + i]);
    return file;
  };
  const std::string linux = realGoProgram(directory, "linux/amd64", {});
  const std::string windows = realGoProgram(directory, "windows/amd64", {});
  const std::string darwin = realGoProgram(directory, "darwin/amd64", {});
  const std::string arm64 = realGoProgram(directory, "darwin/arm64", {});
  ASSERT_FALSE(linux.empty() || windows.empty() || darwin.empty() || arm64.empty());
  FixtureExecutable none{"ELF", "amd64", fixtureModuleInfo(kModule, launcherSettings("linux/amd64")), false};
  none.buildId = false;
  std::string unended = fixtureLauncher("windows/amd64", kModule);
  unended[unended.find("\"\n \xff")] = 'x';
  const std::string changedAfter =
      ", not to ID, which ends its Go build ID: the file changed after go build wrote it (cut short, or bytes "
      "changed in place), and go build keeps a launcher whose build ID is up to date, whatever its bytes";
  struct Case {
    const char* label;
    std::string target;
    std::string file;
    std::string want;  // the content IDs written ID
  } cases[] = {
      {"64 bytes changed in the middle", "linux/amd64", changed(linux, linux.size() / 2, 64),
       "an ELF program for amd64 whose bytes hash to the content ID ID" + changedAfter},
      {"an ELF cut short: its section headers and build information gone", "linux/amd64",
       linux.substr(0, linux.size() / 2),
       "an ELF program for amd64 whose bytes hash to the content ID ID" + changedAfter},
      {"a Mach-O cut short", "darwin/amd64", darwin.substr(0, darwin.size() * 3 / 4),
       "a Mach-O program for amd64 whose bytes hash to the content ID ID" + changedAfter},
      {"a PE cut short after its .data section", "windows/amd64", windows.substr(0, peSectionEnd(windows, ".data")),
       "a PE program for amd64 whose bytes hash to the content ID ID" + changedAfter},
      // Before the signature, which covers them too.
      {"a signed Mach-O changed in the middle", "darwin/arm64", changed(arm64, arm64.size() / 2, 64),
       "a Mach-O program for arm64 whose bytes hash to the content ID ID" + changedAfter},
      {"no build ID", "linux/amd64", fixtureExecutable(none),
       "an ELF program for amd64 without a Go build ID, not a Go launcher for linux/amd64: make wrote a program that "
       "go build did not build"},
      {"a build ID that cannot be read", "windows/amd64", unended,
       "a PE program for amd64 whose Go build ID cannot be read (a build ID marker without its end), not a PE "
       "program for windows/amd64: the file changed after go build wrote it, or make wrote a program that go build "
       "did not build"},
  };
  const std::regex contentIds("(content ID |not to )[A-Za-z0-9_-]{20}");
  for (const Case& c : cases) {
    const std::string said = launcherMismatch(StringBytes(c.file), c.target, kModule, Host::posix);
    EXPECT_EQ(std::regex_replace(said, contentIds, "$1ID"), c.want) << c.label;
  }
}

// The documents list the checks from the table, each with the test that
// shows it: that test must exist.
TEST(LauncherChecks, EveryRowNamesATestThatExists) {
  std::set<std::string> tests;
  const std::regex definition(R"(TEST(?:_F)?\((\w+), (\w+)\))");
  for (const char* folder : {"cmd", "tests", "platform"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sourceDirectory() + "/" + folder)) {
      if (entry.path().extension() != ".cpp") continue;
      const std::string text = readFile(entry.path().string());
      for (std::sregex_iterator match(text.begin(), text.end(), definition), end; match != end; ++match) {
        tests.insert((*match)[1].str() + "." + (*match)[2].str());
      }
    }
  }
  for (const LauncherCheckRow& row : launcherChecks()) {
    EXPECT_TRUE(tests.contains(std::string(row.shownBy))) << row.shownBy << " (" << row.checks << ")";
    EXPECT_FALSE(row.refuses.empty() || row.cause.empty()) << row.checks;
  }
}

}  // namespace
}  // namespace tarvane::testing
