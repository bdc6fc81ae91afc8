// The question to the builder's Go and the reading of its answer.

#include "cmd/generator/environment/builders_go.h"

#include <nlohmann/json.hpp>

#include <cctype>

#include "platform/files/files.h"
#include "platform/process/process.h"
#include "platform/text/go_quote.h"

namespace tarvane {

namespace {

// Far more than an environment file that `go env -w` writes.
constexpr std::size_t kLongestEnvironmentFile = 1 << 20;

// Whether the environment file at `path` names `key`, read as Go reads it
// (readEnvFile of cmd/go/internal/cfg): lines of KEY=VALUE, a line that
// begins with no capital letter skipped. A key it names, even empty, keeps
// GOROOT's go.env from setting it.
bool fileNames(const std::string& path, std::string_view key) {
  files::InputFile file;
  // No path and a file that cannot be opened both count as naming nothing, so goSettingSource goes
  // on to its next source instead of failing the run.
  if (path.empty() || file.open(path).failed()) return false;
  const std::string bytes = file.read(0, kLongestEnvironmentFile);
  std::string_view text = bytes;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack its line end. Without this case `end + 1` would wrap round to 0 and
    // the same text would be read forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t equals = line.find('=');
    // The test for `=` has to come first: a line that holds one is not empty, so `line[0]` exists.
    if (equals == std::string_view::npos || line[0] < 'A' || line[0] > 'Z') continue;
    if (line.substr(0, equals) == key) return true;
  }
  return false;
}

}  // namespace

std::optional<int> goMinorVersion(std::string_view version) {
  // The search is not tied to the beginning, since a development version has "devel " before its
  // number.
  const std::size_t at = version.find("go1.");
  if (at == std::string_view::npos) return std::nullopt;
  int minor = 0;
  std::size_t digits = 0;
  for (std::size_t i = at + 4; i < version.size() && std::isdigit(static_cast<unsigned char>(version[i])); ++i) {
    // More than four digits is no version, and the limit also keeps `minor` from overflowing:
    // "go1.123456" gives nothing, not a cut-off number.
    if (++digits > 4) return std::nullopt;
    minor = minor * 10 + (version[i] - '0');
  }
  if (digits == 0) return std::nullopt;
  return minor;
}

Error readGoAnswer(std::string_view answer, BuildersGo* go) {
  // The last argument turns exceptions off. Text that does not parse then gives a value that is no
  // object, and is refused together with valid JSON of another kind, before `go` is touched.
  const nlohmann::json json = nlohmann::json::parse(answer, nullptr, false);
  if (!json.is_object()) return Error::failure("go env's answer is not JSON: " + text::quote(answer.substr(0, 200)));
  // A key that is missing or holds no string reads as empty, so one absent setting does not fail
  // the run.
  const auto value = [&json](const char* key) {
    const auto found = json.find(key);
    return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  go->asked = true;
  go->version = value("GOVERSION");
  go->goflags = value("GOFLAGS");
  go->file = value("GOENV");
  go->experiment = value("GOEXPERIMENT");
  go->root = value("GOROOT");
  return {};
}

Error askBuildersGo(const std::map<std::string, std::optional<std::string>>& environment, const std::string& directory,
                    BuildersGo* go) {
  *go = BuildersGo();
  const std::optional<std::string> program = process::lookPath("go");
  // This is success with `asked` still false, and callers have to look at that field before they
  // trust the empty settings.
  if (!program) return {};
  std::string answer;
  process::Command command;
  command.argv = {*program, "env", "-json", "GOFLAGS", "GOENV", "GOVERSION", "GOEXPERIMENT", "GOROOT"};
  command.directory = directory;
  command.environment = environment;
  command.output = &answer;
  if (Error error = process::run(command); error.failed()) {
    return Error::failure("the builder's Go could not say its settings: " + *program + " env: " + error.text());
  }
  return readGoAnswer(answer, go);
}

std::string goSettingSource(const BuildersGo& go, std::string_view key,
                            const std::optional<std::string>& environmentValue) {
  if (environmentValue && !environmentValue->empty()) return "the environment";
  // "off" is Go's word for having no environment file, not a path to open. The tests run in Go's
  // order of precedence, so the first that names the key is the source.
  if (go.file != "off" && fileNames(go.file, key))
    return "Go's environment file " + text::quote(go.file) + " (go env -w)";
  if (!go.root.empty() && fileNames(files::joinPath(go.root, "go.env"), key))
    return "the go.env of GOROOT " + text::quote(go.root);
  return "the Go toolchain's own default";
}

}  // namespace tarvane
