// The launchers' file names, and the check of what stands at each launcher's
// path before and after the build.

#include "cmd/generator/after_build/launcher_check.h"

#include <optional>
#include <vector>

#include "cmd/generator/record/generator.h"

namespace tarvane {

namespace {

using Stage = LauncherCheckRow::Stage;

// The first row of `stage` that the launcher fails, with its text; none when
// it passes them all.
const LauncherCheckRow* firstFailure(const LauncherFacts& facts, Stage stage, std::string* text) {
  for (const LauncherCheckRow& row : launcherChecks()) {
    if (row.stage != stage) continue;
    *text = row.mismatch(facts);
    if (!text->empty()) return &row;
  }
  return nullptr;
}

}  // namespace

std::string launcherFileName(std::string_view name, std::string_view target) {
  const std::size_t slash = target.find('/');
  const std::string_view os = target.substr(0, slash);
  const std::string_view arch = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
  return std::string(name) + "-" + std::string(os) + "-" + std::string(arch) + (os == "windows" ? ".exe" : "");
}

LauncherCheck::LauncherCheck(const Generator& generator) : module_(generator.Module) {
  std::string directory = files::fromSlash(generator.Output);
  if (directory.empty() || directory.back() != files::separator()) directory += files::separator();
  for (const std::string& target : generator.Targets.items()) {
    std::string path = directory + launcherFileName(generator.Name, target);
    files::FileStamp stamp = files::stampOf(path);
    launchers_.push_back({std::move(path), target, stamp});
  }
}

Error LauncherCheck::refuseOtherFiles() const {
  for (const Launcher& launcher : launchers_) {
    if (std::string kind = files::otherThanRegularFile(launcher.path); !kind.empty()) {
      return Error::failure(launcher.path + " is " + kind + ", not a launcher: remove it, or give another --output");
    }
  }
  return {};
}

Error LauncherCheck::verify(const UpToDate& upToDate, const std::function<bool()>& stop) const {
  // Each launcher as the checks see it; the files stay open until the end.
  struct Checked {
    LauncherFacts facts;
    files::InputFile file;
    std::optional<FileBytes> bytes;
    const LauncherCheckRow* failed = nullptr;
    std::string text;
    std::string unopened;  // why the file could not be opened
  };
  std::vector<Checked> checked(launchers_.size());
  std::vector<LauncherToRead> toRead;
  for (std::size_t i = 0; i < launchers_.size(); ++i) {
    const Launcher& launcher = launchers_[i];
    LauncherFacts& facts = checked[i].facts;
    facts = launcherFacts(launcher.target, module_);
    // Not followed: go build writes through a link planted during the build.
    facts.otherKind = files::otherThanRegularFile(launcher.path);
    const files::FileStamp after = files::stampOf(launcher.path);
    facts.found = !facts.otherKind.empty() || after.kind != files::FileStamp::Kind::none;
    facts.unchanged = facts.otherKind.empty() && after == launcher.before;
    if (facts.host == Host::posix) facts.mode = after.mode;
    if (upToDate) facts.foundUpToDate = [&upToDate, &launcher] { return upToDate(launcher.target); };
    checked[i].failed = firstFailure(facts, Stage::path, &checked[i].text);
    if (checked[i].failed != nullptr) continue;
    if (Error error = checked[i].file.open(launcher.path); error.failed()) {
      checked[i].unopened = error.text();
      continue;
    }
    facts.file = &checked[i].bytes.emplace(checked[i].file);
    facts.executable = readExecutable(*facts.file);
    // Another file than the one stamped, or the first: one go build wrote.
    const bool writtenAnew = launcher.before.kind == files::FileStamp::Kind::none ||
                             after.device != launcher.before.device || after.identity != launcher.before.identity;
    toRead.push_back({facts.file, &facts.executable, facts.target, writtenAnew});
  }
  // The slow part, every launcher at once.
  const std::vector<LauncherReading> readings = readLaunchers(toRead, stop);

  std::string missing, others;
  std::size_t reading = 0;
  for (std::size_t i = 0; i < launchers_.size(); ++i) {
    Checked& launcher = checked[i];
    LauncherFacts& facts = launcher.facts;
    if (!launcher.unopened.empty()) {
      others += "\n" + launcher.unopened;
      continue;
    }
    if (launcher.failed == nullptr) {
      facts.reading = &readings[reading++];
      launcher.failed = firstFailure(facts, Stage::file, &launcher.text);
      // What an earlier file is says nothing of this build, and go build is
      // not asked about it.
      if (launcher.failed != nullptr && facts.unchanged) facts.foundUpToDate = nullptr;
      if (launcher.failed == nullptr || facts.unchanged) {
        launcher.failed = firstFailure(facts, Stage::written, &launcher.text);
      }
    }
    if (launcher.failed == nullptr) continue;
    const std::string& path = launchers_[i].path;
    if (launcher.failed->notWritten) {
      missing += (missing.empty() ? "" : ", ") + path + " (" + launcher.text + ")";
    } else {
      others += "\n" + path + " is " + launcher.text;
    }
  }
  if (missing.empty() && others.empty()) return {};
  if (missing.empty()) return Error::failure(others.substr(1));
  return Error::failure("make ended with status 0 without writing every launcher: " + missing + others);
}

}  // namespace tarvane
