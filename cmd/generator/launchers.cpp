// The launchers' file names, and the check of what stands at each launcher's
// path before and after the build.

#include "cmd/generator/launchers.h"

#include "cmd/generator/generator.h"
#include "cmd/generator/macho.h"

namespace tarvane {

namespace {

// An open launcher file as the executable reader reads it.
class FileBytes final : public ByteSource {
 public:
  // Keeps a reference, not a copy, so the `InputFile` must outlive this object. `verify` builds
  // one as a temporary for a single `launcherMismatch` call, while its own `file` is still in
  // scope.
  explicit FileBytes(const files::InputFile& file) : file_(file) {}
  std::uint64_t size() const override { return file_.size(); }
  std::string read(std::uint64_t offset, std::size_t length) const override { return file_.read(offset, length); }

 private:
  const files::InputFile& file_;
};

// ELF is the fallback for every name not listed, so linux and freebsd need no entry here, and
// neither does a further system that uses ELF.
Executable::Format formatOf(std::string_view os) {
  if (os == "darwin" || os == "ios") return Executable::Format::macho;
  if (os == "windows") return Executable::Format::pe;
  if (os == "aix") return Executable::Format::xcoff;
  return Executable::Format::elf;
}

// `cpu` is pasted in as it stands. `launcherMismatch` passes the bare CPU for what a file is ("an
// ELF program for arm64") and the whole OS/ARCH for what it should be ("an ELF program for
// linux/amd64").
std::string program(Executable::Format format, std::string_view cpu) {
  const std::string name = formatName(format);
  return (name == "ELF" ? "an " : "a ") + name + " program for " + std::string(cpu);
}

// Whether a program of `arch` built at the level `value` runs on every
// machine that one built at the portable level runs on: the baseline itself,
// or a lower level (GO386=softfloat, GOMIPS=softfloat). GOARM may carry the
// floating point mode ("5,softfloat").
bool runsWhereTheBaselineRuns(std::string_view arch, std::string_view value) {
  // "5,softfloat" is cut to "5", which then equals the portable level. Without a comma `find`
  // gives npos and `substr` keeps the whole value.
  if (arch == "arm") value = value.substr(0, value.find(','));
  // Lists only the levels below the baseline; the baseline itself is matched by the last return.
  // For 386, "softfloat" passes here and "sse2" passes there, while "v2" for amd64 passes neither.
  // A new row widens what `launcherMismatch` accepts.
  static constexpr std::string_view kLower[][2] = {
      {"386", "softfloat"},    {"mips", "softfloat"},     {"mipsle", "softfloat"},
      {"mips64", "softfloat"}, {"mips64le", "softfloat"},
  };
  for (const auto& lower : kLower) {
    if (lower[0] == arch && lower[1] == value) return true;
  }
  return value == portableLevel(arch).value;
}

// How the build information shows a build other than the one asked for;
// empty when it shows that one.
std::string buildMismatch(const GoBuildInfo& go, std::string_view os, std::string_view arch, std::string_view module) {
  // A missing setting becomes an empty string, so it differs from the target's name and the build
  // is reported, with nothing after the equals sign.
  const std::string goos = go.setting("GOOS").value_or("");
  const std::string goarch = go.setting("GOARCH").value_or("");
  if (goos != os || goarch != arch) {
    return "a Go program built with GOOS=" + goos + " GOARCH=" + goarch + ", not GOOS=" + std::string(os) +
           " GOARCH=" + std::string(arch) + ": go build did not get the target's GOOS and GOARCH";
  }
  // Compared after GOOS and GOARCH, so a program that is wrong in both ways is reported for its
  // target, not for its module.
  if (go.path != module) {
    return "a Go program of " + (go.path.empty() ? std::string("no module") : "the module " + go.path) + ", not of " +
           std::string(module) +
           ": another build wrote the launcher's path while this one ran (another run into the same directory?)";
  }
  // A missing CGO_ENABLED is a mismatch and appears in the text as "absent". This is stricter than
  // the level below, where a missing setting is accepted.
  if (const std::string cgo = go.setting("CGO_ENABLED").value_or("absent"); cgo != "0") {
    return "a Go program built with CGO_ENABLED=" + cgo +
           ", not CGO_ENABLED=0: CGO_ENABLED of the builder's environment reached go build; the launcher would "
           "need the builder's C library";
  }
  const PortableLevel level = portableLevel(arch);
  // An architecture without a row in `portableLevel`, such as s390x, has no level to compare and
  // passes here.
  if (level.key.empty()) return "";
  const std::optional<std::string> value = go.setting(level.key);
  if (!value || runsWhereTheBaselineRuns(arch, *value)) return "";
  const std::string key(level.key);
  return "a Go program built with " + key + "=" + *value + ", not " + key + "=" + std::string(level.value) + ": " +
         key + " of the builder's environment reached go build; the launcher would not start on every " +
         std::string(arch) + " machine";
}

}  // namespace

// The text before the first slash is the OS and all the rest is the architecture: "hello" with
// "windows/amd64" gives "hello-windows-amd64.exe". Without a slash the whole target counts as the
// OS and the name ends in a hyphen.
std::string launcherFileName(std::string_view name, std::string_view target) {
  const std::size_t slash = target.find('/');
  const std::string_view os = target.substr(0, slash);
  const std::string_view arch = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
  return std::string(name) + "-" + std::string(os) + "-" + std::string(arch) + (os == "windows" ? ".exe" : "");
}

// The returned views point into string literals, so a caller may keep them for as long as it
// likes.
PortableLevel portableLevel(std::string_view arch) {
  static constexpr struct {
    std::string_view arch;
    PortableLevel level;
  } kLevels[] = {
      {"amd64", {"GOAMD64", "v1"}},
      {"386", {"GO386", "sse2"}},
      {"arm", {"GOARM", "5"}},
      {"arm64", {"GOARM64", "v8.0"}},
      {"mips", {"GOMIPS", "hardfloat"}},
      {"mipsle", {"GOMIPS", "hardfloat"}},
      {"mips64", {"GOMIPS64", "hardfloat"}},
      {"mips64le", {"GOMIPS64", "hardfloat"}},
      {"ppc64", {"GOPPC64", "power8"}},
      {"ppc64le", {"GOPPC64", "power8"}},
      {"riscv64", {"GORISCV64", "rva20u64"}},
  };
  for (const auto& entry : kLevels) {
    if (entry.arch == arch) return entry.level;
  }
  return {};
}

// Each step relies on the ones before it: the build information is read only once format and CPU
// match, and the signature is checked last because that reads the whole file. The first difference
// found decides the text.
std::string launcherMismatch(const ByteSource& file, std::string_view target, std::string_view module) {
  const std::size_t slash = target.find('/');
  const std::string_view os = target.substr(0, slash);
  const std::string_view arch = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
  const Executable::Format format = formatOf(os);
  const std::string should = program(format, target);
  const Executable executable = readExecutable(file);
  // `formatOf` never returns unknown or a fat Mach-O, so both would also fail the comparison
  // further down. They are taken first because they need another description and another cause.
  if (executable.format == Executable::Format::unknown) {
    return "no program (no ELF, Mach-O or PE header), not " + should +
           ": make wrote something else at the launcher's path";
  }
  if (executable.format == Executable::Format::machoFat) {
    return "a fat Mach-O (several programs in one file), not " + should +
           ": make wrote something else at the launcher's path";
  }
  if (executable.format != format || executable.cpu != arch) {
    const std::string is = program(executable.format, executable.cpu);
    if (executable.format == Executable::Format::pe) {
      return is + ", not " + should +
             ": sh.exe on the search path runs the recipe instead of cmd, and go build built for the host";
    }
    return is + ", not " + should + ": go build did not get the target's GOOS and GOARCH";
  }
  // Format and CPU already match the target here, so only the reader's problem in parentheses
  // tells the two halves of the sentence apart.
  if (!executable.problem.empty()) {
    return program(executable.format, executable.cpu) + " that cannot be read (" + executable.problem + "), not " +
           should + ": make wrote something else at the launcher's path";
  }
  // Must come before `buildMismatch`, which is given the dereferenced optional.
  if (!executable.go) {
    return program(executable.format, executable.cpu) + " without Go's build information, not a Go launcher for " +
           std::string(target) + ": make wrote a program that go build did not build";
  }
  if (std::string mismatch = buildMismatch(*executable.go, os, arch, module); !mismatch.empty()) return mismatch;
  if (os == "darwin" && arch == "arm64") {
    if (const MachO macho = checkMachO(file); !macho.error.empty()) {
      return "a Mach-O program for darwin/arm64 whose code signature fails (" + macho.error +
             "), not a signed one: the file changed after go build signed it; a Mac with Apple silicon would kill it";
    }
  }
  return "";
}

// Has to run before make starts, as the stamps taken here are what `verify` compares with. The
// module and targets are copied, so the generator need not outlive the check.
LauncherCheck::LauncherCheck(const Generator& generator) : module_(generator.Module) {
  std::string directory = files::fromSlash(generator.Output);
  // `back()` is undefined on an empty string, hence the order of the two tests. An output that
  // already ends in a separator does not get a second one.
  if (directory.empty() || directory.back() != files::separator()) directory += files::separator();
  for (const std::string& target : generator.Targets.items()) {
    std::string path = directory + launcherFileName(generator.Name, target);
    // Taken before the next line moves `path` away.
    files::FileStamp stamp = files::stampOf(path);
    launchers_.push_back({std::move(path), target, stamp});
  }
}

// Looks at the paths afresh instead of using the stamps, and stops at the first path that is
// refused. A path where nothing stands yet passes.
Error LauncherCheck::refuseOtherFiles() const {
  for (const Launcher& launcher : launchers_) {
    if (std::string kind = files::otherThanRegularFile(launcher.path); !kind.empty()) {
      return Error::failure(launcher.path + " is " + kind + ", not a launcher: remove it, or give another --output");
    }
  }
  return {};
}

// Sorts the failures into two texts: unwritten paths joined by commas on one line, and one line
// for each other failure. The loop goes on after a failure, so a single error names every launcher
// that failed.
Error LauncherCheck::verify() const {
  std::string missing;
  std::string others;
  for (const Launcher& launcher : launchers_) {
    const std::string& path = launcher.path;
    // Not followed: go build writes through a link planted during the build.
    if (std::string kind = files::otherThanRegularFile(path); !kind.empty()) {
      // Every entry in `others` starts with a line break, so that it can follow the line of
      // missing paths directly.
      others += "\n" + path + " is " + kind + ", not a launcher: it was put there while make ran";
      continue;
    }
    const files::FileStamp after = files::stampOf(path);
    // Stays null when the file exists and differs from its stamp; only then is it opened and its
    // content checked.
    const char* why = nullptr;
    if (after.kind == files::FileStamp::Kind::none) {
      why = "not found";
    } else if (after == launcher.before) {
      why = "unchanged since this run began";
    }
    if (why != nullptr) {
      missing += (missing.empty() ? "" : ", ") + path + " (" + why + ")";
      continue;
    }
    files::InputFile file;
    // The error's text is added as it is, without the "PATH is" that the other entries begin with.
    if (Error error = file.open(path); error.failed()) {
      others += "\n" + error.text();
      continue;
    }
    if (std::string mismatch = launcherMismatch(FileBytes(file), launcher.target, module_); !mismatch.empty()) {
      others += "\n" + path + " is " + mismatch;
    }
  }
  if (missing.empty() && others.empty()) return {};
  // Drops the leading line break of the first entry, since no line of missing paths comes before
  // it.
  if (missing.empty()) return Error::failure(others.substr(1));
  return Error::failure("make ended with status 0 without writing every launcher: " + missing + others);
}

}  // namespace tarvane
