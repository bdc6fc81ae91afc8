// The rows of the checks after the build, each with the function that
// checks it and the words of its refusal.

#include "cmd/generator/after_build/launcher_rules.h"

#include <cstdio>

#include "cmd/generator/after_build/build_settings.h"
#include "cmd/generator/targets/portable_levels.h"
#include "cmd/generator/targets/targets.h"

namespace tarvane {

namespace {

using Stage = LauncherCheckRow::Stage;

// Shared endings of the refusals: each states the likely cause and follows the colon after what
// the file is and what it should be, so one cause reads the same whichever row found it.
constexpr std::string_view kSomethingElse = "make wrote something else at the launcher's path";
constexpr std::string_view kNotGoBuild = "make wrote a program that go build did not build";
constexpr std::string_view kNoTargetFromGo = "go build did not get the target's GOOS and GOARCH";
constexpr std::string_view kShExe =
    "sh.exe on the search path runs the recipe instead of cmd, and go build built for the host";

// The format Go's linker writes for the system (targets.h); ELF for one the
// table does not hold.
Executable::Format formatOf(std::string_view os) {
  // An unknown system must not stop the check, so a null row counts as ELF. The wasm and plan9
  // cases leave the switch and end at the same ELF return.
  const OperatingSystem* system = operatingSystemRow(os);
  switch (system == nullptr ? ProgramFormat::elf : system->format) {
    case ProgramFormat::macho: return Executable::Format::macho;
    case ProgramFormat::pe: return Executable::Format::pe;
    case ProgramFormat::xcoff: return Executable::Format::xcoff;
    case ProgramFormat::elf:
    case ProgramFormat::wasm:
    case ProgramFormat::plan9: break;
  }
  return Executable::Format::elf;
}

// `cpu` goes in as given: a bare CPU for what the file is, the whole target for what it should be.
// So ELF gives "an ELF program for amd64" in the one case and "an ELF program for linux/amd64" in
// the other. ELF alone takes "an".
std::string program(Executable::Format format, std::string_view cpu) {
  const std::string name = formatName(format);
  return (name == "ELF" ? "an " : "a ") + name + " program for " + std::string(cpu);
}

// The other half of a refusal, built from the target and not from the file, so it can be worded
// even when the file's headers could not be recognized.
std::string should(const LauncherFacts& facts) { return program(formatOf(facts.os), facts.target); }

// As with every row's function, an empty string means the row is passed and anything else is the
// words of the refusal. These words stand in parentheses after the path, where those of most rows
// continue the sentence "<path> is".
std::string found(const LauncherFacts& facts) { return facts.found ? "" : "not found"; }

// `otherKind` is empty unless something other than a regular file stands at the path; then it
// holds the kind with its article, such as "a symbolic link", which opens the refusal.
std::string regularFile(const LauncherFacts& facts) {
  if (facts.otherKind.empty()) return "";
  return facts.otherKind + ", not a launcher: it was put there while make ran";
}

// Unknown and fat files are turned away first because neither has one format and one CPU for
// program() to name. The rows after this one can then take it that the file has the target's
// format.
std::string format(const LauncherFacts& facts) {
  const Executable& executable = facts.executable;
  if (executable.format == Executable::Format::unknown) {
    return "no program (no ELF, Mach-O or PE header), not " + should(facts) + ": " + std::string(kSomethingElse);
  }
  if (executable.format == Executable::Format::machoFat) {
    return "a fat Mach-O (several programs in one file), not " + should(facts) + ": " + std::string(kSomethingElse);
  }
  if (executable.format == formatOf(facts.os)) return "";
  // On a Windows host a PE at another system's path points to the host's own program, hence
  // sh.exe. Elsewhere the target's variables are blamed: an ELF for amd64 at a windows/amd64 path
  // on a posix host "is an ELF program for amd64, not a PE program for windows/amd64".
  return program(executable.format, executable.cpu) + ", not " + should(facts) + ": " +
         std::string(executable.format == Executable::Format::pe && facts.host == Host::windows ? kShExe
                                                                                                : kNoTargetFromGo);
}

// A PE of another CPU at a windows path is the host's own program when a
// Windows make ran the recipe with sh.exe: "set GOARCH=…&" sets nothing there.
std::string cpu(const LauncherFacts& facts) {
  // The format already matches here, so the two halves of the message differ in the CPU alone: for
  // windows/arm64, "a PE program for amd64, not a PE program for windows/arm64".
  const Executable& executable = facts.executable;
  if (executable.cpu == facts.arch) return "";
  return program(executable.format, executable.cpu) + ", not " + should(facts) + ": " +
         std::string(executable.format == Executable::Format::pe && facts.host == Host::windows ? kShExe
                                                                                                : kNoTargetFromGo);
}

// What a row says of a check that the system's SHA-256 could not make.
std::string noSha256Here(const LauncherFacts& facts, std::string_view what, const std::string& problem) {
  // A check that could not be made still refuses the launcher, since nothing has been proved about
  // its bytes, but the words put the trouble on the machine and not on the file. `what` is
  // "content ID" or "code signature".
  return program(facts.executable.format, facts.executable.cpu) + " whose " + std::string(what) +
         " could not be checked: no SHA-256 is available here (" + problem + "); the file itself may be sound";
}

// go build keeps a launcher whose build ID begins with this build's action
// ID: only the content ID at its end tells that the bytes are still those
// that go build wrote.
std::string contentId(const LauncherFacts& facts) {
  // `facts.reading` must be set before this row runs; it is dereferenced unchecked, here and in
  // signature().
  const LauncherReading& reading = *facts.reading;
  const std::string is = program(facts.executable.format, facts.executable.cpu);
  // An unreadable build ID and an absent one are told apart: the first may be damage to a file go
  // build wrote, the second means that another tool made it. Both are refused even for a file
  // written anew.
  if (!reading.buildId.problem.empty()) {
    return is + " whose Go build ID cannot be read (" + reading.buildId.problem + "), not " + should(facts) +
           ": the file changed after go build wrote it, or " + std::string(kNotGoBuild);
  }
  if (reading.buildId.id.empty()) {
    return is + " without a Go build ID, not a Go launcher for " + std::string(facts.target) + ": " +
           std::string(kNotGoBuild);
  }
  // This has to stand before the switch: readContent() takes no content hash of a file written
  // anew, so `reading.content` holds no result to judge. It also has to stand after the build ID's
  // own checks, which such a file must still pass.
  if (reading.writtenAnew) return "";
  const ContentHash& content = reading.content;
  // Only `hashed` goes on to the comparison. Each other outcome means the hash is incomplete, and
  // comparing it would report a changed file where the reading was interrupted or failed.
  switch (content.outcome) {
    case ContentHash::Outcome::hashed: break;
    case ContentHash::Outcome::noSha256: return noSha256Here(facts, "content ID", content.problem);
    case ContentHash::Outcome::unreadable:
      return is + " that could not be read to its end (" + content.problem +
             "): another program changed it while it was checked, or the disk failed";
    case ContentHash::Outcome::stopped: return is + " whose check was interrupted";
  }
  // The comparison is exact: a launcher kept by go build with a single byte "x" added at its end
  // hashes to another content ID and is refused, though its headers and build ID still read well.
  const std::string_view wanted = contentIdOf(reading.buildId.id);
  if (content.contentId == wanted) return "";
  return is + " whose bytes hash to the content ID " + content.contentId + ", not to " + std::string(wanted) +
         ", which ends its Go build ID: the file changed after go build wrote it (cut short, or bytes changed in "
         "place), and go build keeps a launcher whose build ID is up to date, whatever its bytes";
}

// This row guards those below it: goVersion, target, module, cgo, level and settings dereference
// `executable.go` without asking, so it must stay ahead of them in kChecks.
std::string buildInformation(const LauncherFacts& facts) {
  if (facts.executable.go) return "";
  return program(facts.executable.format, facts.executable.cpu) +
         " without Go's build information, not a Go launcher for " + std::string(facts.target) + ": " +
         std::string(kNotGoBuild);
}

// The age is judged by the form in which the build information is stored, not by comparing version
// numbers; the version string only goes into the message.
std::string goVersion(const LauncherFacts& facts) {
  if (!facts.executable.go->pointerForm) return "";
  return "a Go program built by " + facts.executable.go->goVersion +
         ", not by Go 1.18 or later: make wrote a program that the recipe's go build did not build (its "
         "-buildvcs=false needs Go 1.18)";
}

// Headers alone cannot tell systems that share a format: a freebsd/amd64 program at the
// linux/amd64 path passes the format and CPU rows and is caught here. A setting that is absent
// reads as empty, so it is refused too and shows as "GOOS=" with nothing after it.
std::string target(const LauncherFacts& facts) {
  const GoBuildInfo& go = *facts.executable.go;
  const std::string goos = go.setting("GOOS").value_or("");
  const std::string goarch = go.setting("GOARCH").value_or("");
  if (goos == facts.os && goarch == facts.arch) return "";
  return "a Go program built with GOOS=" + goos + " GOARCH=" + goarch + ", not GOOS=" + std::string(facts.os) +
         " GOARCH=" + std::string(facts.arch) + ": " + std::string(kNoTargetFromGo);
}

// The names must be equal to the letter: for example.com/hello, a program of example.com/hello/v2
// is another module's. An empty path is worded as "no module" so that the sentence still reads.
std::string module(const LauncherFacts& facts) {
  const GoBuildInfo& go = *facts.executable.go;
  if (go.path == facts.module) return "";
  return "a Go program of " + (go.path.empty() ? std::string("no module") : "the module " + go.path) + ", not of " +
         std::string(facts.module) +
         ": another build wrote the launcher's path while this one ran (another run into the same directory?)";
}

// Only an explicit 0 passes. A program that does not record the setting is refused with
// "CGO_ENABLED=absent", unlike in level(), where a missing setting is accepted.
std::string cgo(const LauncherFacts& facts) {
  const std::string value = facts.executable.go->setting("CGO_ENABLED").value_or("absent");
  if (value == "0") return "";
  return "a Go program built with CGO_ENABLED=" + value +
         ", not CGO_ENABLED=0: CGO_ENABLED of the builder's environment reached go build; the launcher would need "
         "the builder's C library";
}

// A target without a row in the table of levels has nothing to check. Otherwise a recorded level
// passes when it runs wherever the wanted one does, so a level need not be equal to pass.
std::string level(const LauncherFacts& facts) {
  const std::optional<PortableLevel> level = portableLevel(facts.os, facts.arch);
  if (!level) return "";
  const std::optional<std::string> value = facts.executable.go->setting(level->key);
  // Go leaves out a level that is its own default.
  if (!value || runsWhereTheLevelRuns(*level, *value)) return "";
  const std::string key(level->key);
  const std::string wanted = key + "=" + std::string(level->value);
  if (!level->target.starts_with("*/")) {
    return "a Go program built with " + key + "=" + *value + ", not " + wanted + ": the recipe's " + wanted + " for " +
           std::string(facts.target) + " did not reach go build; Go's runtime for " + std::string(facts.target) +
           " would not start";
  }
  return "a Go program built with " + key + "=" + *value + ", not " + wanted + ": " + key +
         " of the builder's environment reached go build; the launcher would not start on every " +
         std::string(facts.arch) + " machine";
}

// The words come whole from buildSettingsMismatch(), which, like the rows, answers with an empty
// string when nothing is wrong.
std::string settings(const LauncherFacts& facts) {
  return buildSettingsMismatch(facts.executable.go->settings, facts.os, facts.arch);
}

std::string staticProgram(const LauncherFacts& facts) {
  const Executable& executable = facts.executable;
  // The loader Go's runtime calls the system's C library through, or that
  // relocates a position-independent program (targets.h).
  const std::string_view loader = loaderOf(facts.target);
  // Interpreter and dynamic section are ELF notions, so programs of the other formats pass here.
  if (executable.format != Executable::Format::elf) return "";
  // Without an interpreter the program passes only if it has no dynamic section either, whatever
  // loader the target may use. With one, it must be exactly the target's loader; where the target
  // has none, `loader` is empty and any interpreter is refused.
  if (executable.interpreter.empty() ? !executable.dynamicSection : executable.interpreter == loader) return "";
  const OperatingSystem* system = operatingSystemRow(facts.os);
  // Says why this system's programs may need a loader at all; it is used only when `loader` is not
  // empty.
  const std::string as = system != nullptr && system->positionIndependent
                             ? ", as Go's position-independent programs for " + std::string(facts.os) + " do"
                             : ", as Go's runtime for " + std::string(facts.os) + " does";
  const std::string wanted = loader.empty() ? "a static program for " + std::string(facts.target)
                                            : "one that needs " + std::string(loader) + " alone" + as;
  const std::string is = program(executable.format, executable.cpu);
  const std::string cause = ": make wrote a program that the recipe's go build did not build";
  if (executable.interpreter.empty()) return is + " with a dynamic section, not " + wanted + cause;
  return is + " that needs the dynamic loader " + executable.interpreter + ", not " + wanted + cause +
         "; the launcher would not start where that loader is missing (a container, a system of another C library)";
}

// readLauncher() fills the signature only for targets whose row says that the linker signs them;
// for all others there is nothing to judge and the row is passed.
std::string signature(const LauncherFacts& facts) {
  if (!facts.reading->signature) return "";
  const MachO& macho = *facts.reading->signature;
  // A missing SHA-256 and an interrupt are asked about before `macho.error`, so that a signature
  // which was not fully checked is not reported as a broken one.
  if (macho.signature && !macho.signature->hashProblem.empty()) {
    return noSha256Here(facts, "code signature", macho.signature->hashProblem);
  }
  if (macho.signature && macho.signature->stopped) {
    return program(facts.executable.format, facts.executable.cpu) + " whose check was interrupted";
  }
  if (macho.error.empty()) return "";
  // Its bytes before the signature are go build's: they passed the content
  // ID, or go build wrote them during the run.
  const std::string cause = macho.signature ? "its signature changed after go build wrote it"
                                            : "make wrote a program that go build's linker did not sign";
  return "a Mach-O program for darwin/arm64 whose code signature fails (" + macho.error +
         "), not a signed one: " + cause + "; a Mac with Apple silicon would kill it";
}

// go build leaves the mode of a launcher it finds up to date as it is.
std::string executeBits(const LauncherFacts& facts) {
  // Only the owner's bit counts: 0700 passes, while 0055 is refused although group and others may
  // execute. A host without execute bits, or a mode that is not known, passes, as there is nothing
  // to test.
  constexpr std::uint32_t kOwnerExecutes = 0100;
  if (facts.host != Host::posix || !facts.mode || (*facts.mode & kOwnerExecutes) != 0) return "";
  // The mask keeps the permission and set-ID bits and drops the file type, so 0100644 prints as
  // "0644". At most four octal digits remain, which with the terminating zero fit into the eight
  // bytes.
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(*facts.mode & 07777));
  return "a file that its owner may not execute (mode " + std::string(mode) +
         "), not a launcher that starts: go build keeps the mode of a launcher it finds up to date, so one that "
         "lost its execute bits stays so (a copy that dropped them, a chmod), or the umask of the build took the "
         "owner's";
}

// The order of the tests matters: go build's judgement is asked for only when the file is
// unchanged. Without a function to ask, an unchanged file is refused, since nothing vouches for
// it.
std::string written(const LauncherFacts& facts) {
  if (!facts.unchanged || (facts.foundUpToDate && facts.foundUpToDate())) return "";
  return "unchanged since this run began";
}

// Names of tests that more than one row cites; a renamed test has to be renamed here as well.
constexpr std::string_view kCheckTest = "LauncherMismatch.SaysWhatTheFileIsWhatItShouldBeAndTheLikelyCause";
constexpr std::string_view kPathTest = "LauncherCheckTest.SaysWhatStandsAtEachLaunchersPathAfterMake";

// The order is part of the rules, since launcherMismatch() reports the first row that fails:
// format before CPU, build information before the rows that read it, the content ID before the
// signature, whose stated cause relies on it. `written` comes last so that go build is asked only
// about a file that passed all else. The flag is true for the two rows whose words, such as "not
// found", go into the list of launchers that were not written.
constexpr LauncherCheckRow kChecks[] = {
    {Stage::path, true, "something stands at the launcher's path", "nothing",
     "a recipe line did not run, or a go build that only printed its plan", kPathTest, found},
    {Stage::path, false, "a regular file (a symbolic link is not followed)",
     "a symbolic link, a directory, a named pipe",
     "another program put it there while make ran (go build writes "
     "through a link)",
     kPathTest, regularFile},
    {Stage::file, false, "the target's format: Mach-O for darwin, PE for windows, XCOFF for aix, ELF for the others",
     "a text, a script, a fat Mach-O, a program of another format",
     "make wrote something else; on Windows an sh.exe on the search path ran the recipe instead of cmd, and go "
     "build built for the host",
     "LauncherMismatch.CausesFitTheHost", format},
    {Stage::file, false, "the target's CPU", "a program for another CPU",
     "go build did not get the target's GOARCH; on Windows, sh.exe as above", "LauncherMismatch.CausesFitTheHost", cpu},
    {Stage::file, false,
     "the content ID that ends its Go build ID: the hash of its bytes as go build computes it, the ID and a "
     "code signature read as zeros (reads the whole file of a launcher go build kept; one it wrote anew it hashed "
     "itself)",
     "a program without a Go build ID; one whose bytes hash to another content ID, cut short or changed",
     "the file changed after go build wrote it, and go build kept it as up to date; make wrote a program that go "
     "build did not build",
     "LauncherMismatch.TheContentIdProvesTheBytesAreWhatGoBuildWrote", contentId},
    {Stage::file, false, "Go's build information, which go build writes into every program", "a program without it",
     "make wrote a program that go build did not build", kCheckTest, buildInformation},
    {Stage::file, false, "built by Go 1.18 or later, as the recipe's go build -buildvcs=false needs",
     "a program of an older Go, named by its version", "make wrote a program that go build did not build",
     "LauncherMismatch.AProgramOfAGoOlderThan118IsNamedByItsVersion", goVersion},
    {Stage::file, false, "the target's GOOS and GOARCH", "another target's", "go build did not get them", kCheckTest,
     target},
    {Stage::file, false, "the run's module", "another module's program",
     "another run wrote the launcher's path while this one ran", kCheckTest, module},
    {Stage::file, false, "CGO_ENABLED=0", "CGO_ENABLED=1", "CGO_ENABLED of the builder's environment", kCheckTest, cgo},
    {Stage::file, false, "the target's portable level, or a lower one",
     "a higher level, such as GOAMD64=v3; for a target with a level of its own, such as windows/arm's GOARM=7, a "
     "lower one too",
     "GOAMD64, GOARM, ... of the builder's environment; for a target's own level a recipe that lost its line",
     "LauncherMismatch.EachTargetsPortableLevel", level},
    {Stage::file, false, "only the build settings of the recipe, or harmless ones",
     "a -buildmode but exe, and any setting the check does not know (what GOFLAGS could bring is refused before "
     "the build)",
     "a Go newer than this check; make wrote a program that the recipe's go build did not build",
     "LauncherMismatch.ProgramsOfTheRealGoToolchain", settings},
    {Stage::file, false,
     "a static program (ELF: no interpreter, no dynamic section), or one that needs the loader the table of "
     "targets names for its target alone: the system's own, which Go's runtime calls the C library through or "
     "which relocates Go's position-independent programs",
     "a program that needs another dynamic loader, such as glibc's",
     "make wrote a program that the recipe's go build did not build", "LauncherMismatch.ProgramsOfTheRealGoToolchain",
     staticProgram},
    {Stage::file, false,
     "for darwin/arm64, an intact code signature, page by page (reads the whole file): the content ID leaves the "
     "signature out",
     "a signature that does not match the file's bytes, or none",
     "the signature changed after go build wrote it; a linker that does not sign", kCheckTest, signature},
    {Stage::file, false, "execute permission for its owner, on a host that has execute bits",
     "a launcher its owner may not execute",
     "go build keeps the mode of a launcher it finds up to date (a copy or a chmod took the bits)",
     "LauncherCheckTest.ALauncherItsOwnerMayNotExecuteIsRefused", executeBits},
    {Stage::written, true, "changed since the run began, or found up to date by go build",
     "a file that go build neither wrote nor found up to date",
     "a go build that only printed its plan; an earlier launcher of another build",
     "LauncherCheckTest.AnUnchangedLauncherPassesOnlyWhenGoFindsItUpToDate", written},
};

}  // namespace

// The span refers to a constant table that lasts as long as the program, so callers may keep it.
std::span<const LauncherCheckRow> launcherChecks() { return kChecks; }

LauncherFacts launcherFacts(std::string_view target, std::string_view module, Host host) {
  LauncherFacts facts;
  // "linux/amd64" splits at 5 into "linux" and "amd64". Without a slash the whole text becomes the
  // system and the CPU stays empty; the test for npos is needed because npos + 1 wraps to 0 and
  // would make the whole target the CPU.
  const std::size_t slash = target.find('/');
  facts.target = target;
  facts.os = target.substr(0, slash);
  facts.arch = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
  facts.module = module;
  facts.host = host;
  return facts;
}

// Judges a launcher by its bytes alone, with no path, mode or earlier file to compare, and returns
// the first refusal or an empty string.
std::string launcherMismatch(const ByteSource& file, std::string_view target, std::string_view module, Host host) {
  LauncherFacts facts = launcherFacts(target, module, host);
  facts.file = &file;
  facts.executable = readExecutable(file);
  // The headers must be read first, as the reading works from them. `writtenAnew` is left false,
  // so the content hash is made whenever there is a build ID, and no `stop` is passed, so nothing
  // interrupts it. `reading` has to outlive the loop below, because `facts` only points to it.
  const LauncherReading reading = readLauncher({&file, &facts.executable, target});
  facts.reading = &reading;
  for (const LauncherCheckRow& row : kChecks) {
    // The rows of the path and written stages judge what stood at the path before and after make,
    // which this function is not told.
    if (row.stage != Stage::file) continue;
    if (std::string mismatch = row.mismatch(facts); !mismatch.empty()) return mismatch;
  }
  return "";
}

}  // namespace tarvane
