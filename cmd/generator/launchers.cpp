#include "cmd/generator/launchers.h"

#include "cmd/generator/generator.h"

namespace tarvane {

std::string launcherFileName(std::string_view name, std::string_view target) {
  const std::size_t slash = target.find('/');
  const std::string_view os = target.substr(0, slash);
  const std::string_view arch = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
  return std::string(name) + "-" + std::string(os) + "-" + std::string(arch) + (os == "windows" ? ".exe" : "");
}

LauncherCheck::LauncherCheck(const Generator& generator) {
  std::string directory = files::fromSlash(generator.Output);
  if (directory.empty() || directory.back() != files::separator()) directory += files::separator();
  for (const std::string& target : generator.Targets.items()) {
    std::string path = directory + launcherFileName(generator.Name, target);
    files::FileStamp stamp = files::stampOf(path);
    before_.emplace_back(std::move(path), stamp);
  }
}

Error LauncherCheck::refuseOtherFiles() const {
  for (const auto& [path, stamp] : before_) {
    if (std::string kind = files::otherThanRegularFile(path); !kind.empty()) {
      return Error::failure(path + " is " + kind + ", not a launcher: remove it, or give another --output");
    }
  }
  return {};
}

Error LauncherCheck::verify() const {
  std::string missing;
  for (const auto& [path, before] : before_) {
    const files::FileStamp after = files::stampOf(path);
    const char* why = nullptr;
    if (after.kind == files::FileStamp::Kind::none) {
      why = "not found";
    } else if (after.kind != files::FileStamp::Kind::regular) {
      why = "not a regular file";
    } else if (after == before) {
      why = "left from before, not written by this build";
    }
    if (why == nullptr) continue;
    missing += (missing.empty() ? "" : ", ") + path + " (" + why + ")";
  }
  if (missing.empty()) return {};
  return Error::failure("make ended with status 0 without writing every launcher: " + missing);
}

}  // namespace tarvane
