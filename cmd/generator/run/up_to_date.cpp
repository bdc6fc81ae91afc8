// The question to go build whether a launcher it left as it was is up to
// date, through the recipe's GO_PLAN, and the reading of its answer.

#include "cmd/generator/run/up_to_date.h"

#include "cmd/generator/after_build/launcher_check.h"
#include "cmd/generator/record/generator.h"
#include "cmd/generator/run/build_tool.h"
#include "platform/files/files.h"

namespace tarvane {

namespace {

// Far more than the few lines of a plan for one launcher.
constexpr std::size_t kLongestPlan = 1 << 20;

}  // namespace

bool planFindsUpToDate(std::string_view plan, std::string_view path) {
  while (!plan.empty()) {
    const std::size_t end = plan.find('\n');
    std::string_view line = plan.substr(0, end);
    plan = end == std::string_view::npos ? std::string_view() : plan.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("touch ") && line.substr(6) == path) return true;
  }
  return false;
}

bool goFindsUpToDate(const Generator& generator, const BuildersGo& go, const std::string& scratch,
                     std::string_view target) {
  std::string name = "go-plan-" + std::string(target) + ".txt";
  for (char& c : name) c = c == '/' ? '-' : c;
  if (make(scratch, go, {}, {"-s", std::string(target), "GO_PLAN=" + name}).failed()) return false;
  files::InputFile plan;
  if (plan.open(files::joinPath(scratch, name)).failed()) return false;
  // The recipe's path: OUTPUT as given to make, and the launcher's name.
  return planFindsUpToDate(plan.read(0, kLongestPlan),
                           generator.Output + "/" + launcherFileName(generator.Name, target));
}

}  // namespace tarvane
