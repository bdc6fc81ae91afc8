// The rows of the build settings a launcher may carry, with the reason each
// accepted one is harmless, and the check that walks a launcher's settings
// through them.

#include "cmd/generator/after_build/build_settings.h"

#include "cmd/generator/targets/portable_levels.h"

namespace tarvane {

namespace {

// Each of these functions has the signature that BuildSettingRule::accepts asks for, so a row of
// kRules can carry it and buildSettingsMismatch can call it with the recorded value and the
// target. This one takes every value, the empty one too, so its rows only make the key known:
// CGO_ENABLED=1 passes here and is left to the check of its own.
bool anyValue(std::string_view, std::string_view, std::string_view) { return true; }

// The whole value is compared, case included, so "gccgo" does not pass for "gc".
bool gc(std::string_view value, std::string_view, std::string_view) { return value == "gc"; }

bool yes(std::string_view value, std::string_view, std::string_view) { return value == "true"; }

bool exe(std::string_view value, std::string_view, std::string_view) { return value == "exe"; }

// The level setting of the launcher's own architecture (its value is checked
// against the table by a check of its own); another architecture's is never
// recorded by Go for this one.
template <const std::string_view& Key>
bool ownLevel(std::string_view, std::string_view os, std::string_view arch) {
  // Only the key is compared. For linux/amd64 the level's key is GOAMD64, so GO386=sse2 is refused
  // while GOAMD64 passes with any value. A target without a portable level accepts none of these
  // keys.
  const std::optional<PortableLevel> level = portableLevel(os, arch);
  return level && level->key == Key;
}

// These are named constants because ownLevel takes its key by reference as a template argument,
// which needs an object of static storage and not a literal. The rows use the same constants, so a
// row and its function cannot drift apart.
constexpr std::string_view kGoamd64 = "GOAMD64", kGo386 = "GO386", kGoarm = "GOARM", kGoarm64 = "GOARM64",
                           kGomips = "GOMIPS", kGomips64 = "GOMIPS64", kGoppc64 = "GOPPC64", kGoriscv64 = "GORISCV64";

constexpr std::string_view kLevel = "the target's portable level, or a lower one";
constexpr std::string_view kLevelWhy =
    "decides which machines of the architecture the launcher starts on: checked "
    "against the table of portable levels by a check of its own";
// Follows "not" in a refusal, so it has to read as a noun phrase there.
constexpr std::string_view kLevelShould = "the level setting of the launcher's own architecture alone";
constexpr std::string_view kNotThisRecipe = "make wrote a program that the recipe's go build did not build";

// What GOFLAGS could bring (-ldflags, -tags, -gcflags, -race, -buildmode,
// -cover, ...) is refused before the build (go_flags.h) and has no row: a
// setting that no row names is refused.
constexpr BuildSettingRule kRules[] = {
    {"-compiler", "gc",
     "Go's own compiler and linker, which link a static program; gccgo links libgo and the C library", "-compiler=gc",
     kNotThisRecipe, true, gc},
    {"-trimpath", "true",
     "the recipe's own flag (a command-line flag outweighs GOFLAGS): no path of the builder's machine in the launcher",
     "-trimpath=true", kNotThisRecipe, true, yes},
    {"CGO_ENABLED", "0", "checked by a check of its own: a launcher needs no C library", "CGO_ENABLED=0",
     kNotThisRecipe, false, anyValue},
    {"GOOS", "the target's", "checked by a check of its own", "the target's GOOS", kNotThisRecipe, false, anyValue},
    {"GOARCH", "the target's", "checked by a check of its own", "the target's GOARCH", kNotThisRecipe, false, anyValue},
    {kGoamd64, kLevel, kLevelWhy, kLevelShould, kNotThisRecipe, false, ownLevel<kGoamd64>},
    {kGo386, kLevel, kLevelWhy, kLevelShould, kNotThisRecipe, false, ownLevel<kGo386>},
    {kGoarm, kLevel, kLevelWhy, kLevelShould, kNotThisRecipe, false, ownLevel<kGoarm>},
    {kGoarm64, kLevel, kLevelWhy, kLevelShould, kNotThisRecipe, false, ownLevel<kGoarm64>},
    {kGomips, kLevel, kLevelWhy, kLevelShould, kNotThisRecipe, false, ownLevel<kGomips>},
    {kGomips64, kLevel, kLevelWhy, kLevelShould, kNotThisRecipe, false, ownLevel<kGomips64>},
    {kGoppc64, kLevel, kLevelWhy, kLevelShould, kNotThisRecipe, false, ownLevel<kGoppc64>},
    {kGoriscv64, kLevel, kLevelWhy, kLevelShould, kNotThisRecipe, false, ownLevel<kGoriscv64>},
    {"-buildmode", "exe",
     "Go's default for a program, which Go 1.20 and later record on every target, and link position-independent "
     "on the systems where that is Go's default (the table of targets)",
     "-buildmode=exe", kNotThisRecipe, false, exe},
    {"DefaultGODEBUG", "any",
     "Go's compatibility defaults for the go line of the scratch module's go.mod (Go 1.21 and later): go mod init "
     "writes it in the run, nothing of the builder's",
     "", "", false, anyValue},
};

// Keys are matched exactly and the first row wins, which is why a key may have one row only. The
// pointer leads into the constant table and stays valid.
const BuildSettingRule* ruleOf(std::string_view key) {
  for (const BuildSettingRule& rule : kRules) {
    if (rule.key == key) return &rule;
  }
  return nullptr;
}

}  // namespace

std::span<const BuildSettingRule> buildSettingRules() { return kRules; }

// Two passes: the recorded settings in their own order, then the required rows. A wrong value is
// therefore reported before a missing setting. With no settings at all the first pass finds
// nothing and the second names -compiler, the first required row.
std::string buildSettingsMismatch(const std::vector<std::pair<std::string, std::string>>& settings, std::string_view os,
                                  std::string_view arch) {
  for (const auto& [key, value] : settings) {
    const std::string is = "a Go program built with " + key + "=" + value;
    const BuildSettingRule* rule = ruleOf(key);
    // This has to come before the row is used below, and it makes refusal the default: a new
    // setting needs a row before it can pass.
    if (rule == nullptr) {
      return is +
             ", a setting this check does not know, not as the recipe builds it: a Go newer than this check "
             "records it, or make wrote a program that the recipe's go build did not build";
    }
    // A row without a function accepts no value; testing for null first keeps it from being
    // called.
    if (rule->accepts == nullptr || !rule->accepts(value, os, arch)) {
      return is + ", not " + std::string(rule->should) + ": " + std::string(rule->cause);
    }
  }
  // The first pass sees only what is recorded, so absence needs a pass of its own. The key alone
  // is enough here, since its value has been accepted above.
  for (const BuildSettingRule& rule : kRules) {
    // -buildmode is not required, because Go before 1.20 does not record it.
    if (!rule.required) continue;
    bool found = false;
    for (const auto& setting : settings) found = found || setting.first == rule.key;
    if (!found) {
      return "a Go program built without " + std::string(rule.key) + ", not with " + std::string(rule.should) + ": " +
             std::string(rule.cause);
    }
  }
  return "";
}

}  // namespace tarvane
