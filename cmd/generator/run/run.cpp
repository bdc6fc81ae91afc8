// The run of one build: Generator::Run and copyTemplates, declared with the
// record (record/generator.h).

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/generator/after_build/archive_check.h"
#include "cmd/generator/after_build/launcher_check.h"
#include "cmd/generator/environment/builders_go.h"
#include "cmd/generator/record/generator.h"
#include "cmd/generator/record/options.h"
#include "cmd/generator/record/template_set.h"
#include "cmd/generator/refusals/check_values.h"
#include "cmd/generator/run/build_tool.h"
#include "cmd/generator/run/progress.h"
#include "cmd/generator/run/up_to_date.h"
#include "platform/base/host.h"
#include "platform/cli/console.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "platform/template/template.h"
#include "platform/text/go_quote.h"

namespace tarvane {

namespace {

// Removes the scratch directory when the run is left, however it is left;
// `remove` does it early, so that the run can look at interrupts afterwards
// and tell what it could not remove.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string path) : path_(std::move(path)) {}
  ~ScratchDirectory() { static_cast<void>(remove()); }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }
  Error remove() {
    Error removed = files::removeAll(path_);
    path_.clear();
    return removed;
  }

 private:
  std::string path_;
};

// The files opened while rendering, closed most recent first on every way
// out. (A vector alone would destroy them in the order they were opened.)
class OpenFiles {
 public:
  OpenFiles() = default;
  ~OpenFiles() {
    while (!files_.empty()) {
      files_.back().close();
      files_.pop_back();
    }
  }
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;

  files::OutputFile& add() { return files_.emplace_back(); }

 private:
  std::vector<files::OutputFile> files_;
};

// Lets the engine write straight into a file; a failed write ends the
// rendering with the file's own error.
class FileWriter : public tmpl::Writer {
 public:
  explicit FileWriter(files::OutputFile& file) : file_(file) {}
  Error write(std::string_view bytes) override { return file_.write(bytes); }

 private:
  files::OutputFile& file_;
};

// The run's outcome, told also of a scratch directory it could not remove:
// a run that built everything then fails with status 1, and a failed run
// keeps its own status.
Error withLeftover(const Error& outcome, const Error& removed) {
  if (removed.ok()) return outcome;
  const std::string leftover = "the scratch directory was left behind: " + removed.text();
  if (outcome.ok()) return Error::failure(leftover);
  const std::string text = outcome.text() + "\n" + leftover;
  if (std::optional<std::uint32_t> status = outcome.exitStatus()) return Error::withStatus(text, *status);
  return Error::failure(text);
}

std::string outputName(std::string_view templateName) {
  constexpr std::string_view suffix = ".tmpl";
  if (templateName.ends_with(suffix)) templateName.remove_suffix(suffix.size());
  return std::string(templateName);
}

// On a terminal, the signs of life of a long build (progress.h); elsewhere
// nothing, and the output stays the build's own.
std::function<void()> signsOfLife(const Generator& generator, const std::string& scratch) {
  if (!cli::standardErrorIsTerminal()) return {};
  std::vector<std::pair<std::string, std::int64_t>> launchers;
  for (const std::string& target : generator.Targets.items()) {
    const std::string path =
        files::joinPath(files::fromSlash(generator.Output), launcherFileName(generator.Name, target));
    launchers.emplace_back(path, files::stampOf(path).changed);
  }
  auto progress = std::make_shared<BuildProgress>(
      [scratch, embed = generator.Embed, launchers] { return lookAtBuild(scratch, embed, launchers); },
      cli::writeErrorLine, BuildProgress::Clock::now());
  return [progress] { progress->tick(BuildProgress::Clock::now()); };
}

// The checks after make: with --embed the image archive that every launcher
// carries (archive_check.h), and every launcher (LauncherCheck::verify); each
// failure on a line of its own, the archive's first. An interrupt ends the
// reading of the archive and of the launchers early, and the launchers are
// not checked after one.
Error checkBuild(const Generator& generator, const BuildersGo& go, const LauncherCheck& launchers,
                 const std::string& scratch, const process::InterruptScope& interrupts) {
  const auto stop = [&interrupts] { return interrupts.interrupted().failed(); };
  const Error archive = generator.Embed ? checkImageArchive(scratch, generator.Image, stop) : Error();
  if (Error interrupted = interrupts.interrupted(); interrupted.failed()) return interrupted;
  const Error built =
      launchers.verify([&](std::string_view target) { return goFindsUpToDate(generator, go, scratch, target); }, stop);
  if (archive.ok()) return built;
  if (built.ok()) return archive;
  return Error::failure(archive.text() + "\n" + built.text());
}

// The failure to make the scratch directory, with the temporary directory it
// belongs in and the variables that name it.
Error scratchNotMade(const Error& cause) {
  std::string where = "the temporary directory " + files::temporaryDirectory();
  if constexpr (thisHost == Host::windows) {
    where += " (TMP, else TEMP, else USERPROFILE)";
  } else if (const std::optional<std::string> tmpdir = process::lookupEnvironment("TMPDIR");
             tmpdir && !tmpdir->empty()) {
    where = "TMPDIR " + text::quote(*tmpdir);
  } else {
    where += " (TMPDIR is not set)";
  }
  return Error::failure("cannot make the scratch directory of the build in " + where + ": " + cause.text());
}

}  // namespace

Error Generator::Run(const TemplateSet& templates) const {
  return Run(templates, [](Step) {});
}

Error Generator::Run(const TemplateSet& templates, const std::function<void(Step)>& observe) const {
  // Interrupts are held off for the whole run, not only while the build
  // tool runs: one that came between the creation of the scratch directory
  // and the start of the build would otherwise end the program before the
  // directory is removed. Declared first, so that it ends last.
  process::InterruptScope interrupts;
  try {
    return run(templates, observe, interrupts);
  } catch (const std::bad_alloc&) {
    return Error::failure(std::string(kOutOfMemory));
  }
}

Error Generator::run(const TemplateSet& templates, const std::function<void(Step)>& observe,
                     const process::InterruptScope& interrupts) const {
  // Values the recipe or its tools cannot take are refused before anything
  // is created.
  BuildersGo go;
  if (Error error = checkValues(*this, &go); error.failed()) {
    // One that ended the question to the builder's Go ends the run as an
    // interrupt.
    if (Error interrupt = interrupts.interrupted(); interrupt.failed()) return interrupt;
    return error;
  }
  const LauncherCheck launchers(*this);
  if (Error error = launchers.refuseOtherFiles(); error.failed()) return error;
  if (Error error = files::makeDirectories(files::fromSlash(Output), 0755); error.failed()) return error;
  observe(Step::outputReady);
  if (Error error = interrupts.interrupted(); error.failed()) return error;
  std::string path;
  if (Error error = files::makeTemporaryDirectory(Name, &path); error.failed()) {
    // A name that makes no pattern is the name's fault, not the directory's.
    if (Name.find('/') != std::string::npos || Name.find(files::separator()) != std::string::npos) return error;
    return scratchNotMade(error);
  }
  ScratchDirectory scratch(std::move(path));
  Error result;
  // A failed allocation fails the run here, where the scratch directory can
  // still be removed and named when it cannot.
  try {
    result = copyTemplates(templates, scratch.path());
    if (result.ok()) {
      observe(Step::rendered);
      result = interrupts.interrupted();
    }
    if (result.ok()) {
      result = make(scratch.path(), go, signsOfLife(*this, scratch.path()));
      if (result.ok()) {
        result = checkBuild(*this, go, launchers, scratch.path(), interrupts);
      }
      observe(Step::built);
    }
  } catch (const std::bad_alloc&) {
    result = Error::failure(std::string(kOutOfMemory));
  }
  const Error removed = scratch.remove();
  // An interrupt outweighs whatever the build reported of it ("signal:
  // interrupt", "exit status 2"), and one during the removal still counts.
  if (Error error = interrupts.interrupted(); error.failed()) return withLeftover(error, removed);
  return withLeftover(result, removed);
}

Error Generator::copyTemplates(const TemplateSet& templates, const std::string& dest) const {
  const tmpl::Value data = templateData(*this);
  OpenFiles open;
  for (const tmpl::Template& item : templates) {
    std::string path = files::joinPath(dest, outputName(item.name()));
    files::OutputFile& file = open.add();
    if (Error error = file.create(path); error.failed()) return error;
    FileWriter writer(file);
    if (Error error = item.execute(writer, data); error.failed()) return error;
  }
  return {};
}

}  // namespace tarvane
