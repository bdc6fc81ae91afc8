// The launchers' file names, and the check of what stands at each launcher's
// path before and after the build.

#include "cmd/generator/after_build/launcher_check.h"

#include <optional>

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

Error LauncherCheck::verify(const UpToDate& upToDate) const {
  std::string missing;
  std::string others;
  for (const Launcher& launcher : launchers_) {
    const std::string& path = launcher.path;
    LauncherFacts facts = launcherFacts(launcher.target, module_);
    // Not followed: go build writes through a link planted during the build.
    facts.otherKind = files::otherThanRegularFile(path);
    const files::FileStamp after = files::stampOf(path);
    facts.found = !facts.otherKind.empty() || after.kind != files::FileStamp::Kind::none;
    facts.unchanged = facts.otherKind.empty() && after == launcher.before;
    if (upToDate) facts.foundUpToDate = [&] { return upToDate(launcher.target); };
    std::string text;
    const LauncherCheckRow* failed = firstFailure(facts, Stage::path, &text);
    files::InputFile file;
    std::optional<FileBytes> bytes;
    if (failed == nullptr) {
      if (Error error = file.open(path); error.failed()) {
        others += "\n" + error.text();
        continue;
      }
      bytes.emplace(file);
      facts.file = &*bytes;
      facts.executable = readExecutable(*bytes);
      failed = firstFailure(facts, Stage::file, &text);
      // What an earlier file is says nothing of this build, and go build is
      // not asked about it.
      if (failed != nullptr && facts.unchanged) {
        facts.foundUpToDate = nullptr;
        failed = firstFailure(facts, Stage::written, &text);
      }
    }
    if (failed == nullptr) failed = firstFailure(facts, Stage::written, &text);
    if (failed == nullptr) continue;
    if (failed->notWritten) {
      missing += (missing.empty() ? "" : ", ") + path + " (" + text + ")";
    } else {
      others += "\n" + path + " is " + text;
    }
  }
  if (missing.empty() && others.empty()) return {};
  if (missing.empty()) return Error::failure(others.substr(1));
  return Error::failure("make ended with status 0 without writing every launcher: " + missing + others);
}

}  // namespace tarvane
