#pragma once

// The build settings that Go records in a program ("build KEY=VALUE", as
// `go version -m` shows them), each as the check after the build takes it:
// an allowlist, and a second line behind the GOFLAGS and GOEXPERIMENT that
// reach go build, built from what may pass and refused otherwise before
// anything is created (go_flags.h). A setting the table does not name is
// refused, and so is a value its row does not accept; a required one must
// be there. Each row says why what it accepts is harmless, so that the
// documents can list the settings from here.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvane {

struct BuildSettingRule {
  std::string_view key;
  std::string_view accepted;  // what is accepted, as the documents say it; "nothing" for a refused setting
  std::string_view why;       // why that is harmless, or why anything else would not be
  // In a refusal, after "not": what the launcher should have been built with.
  std::string_view should;
  // In a refusal, the likely cause.
  std::string_view cause;
  bool required = false;  // absent is refused too (the recipe passes it)
  // Whether `value` is accepted in a launcher for OS/ARCH; null: no value is.
  bool (*accepts)(std::string_view value, std::string_view os, std::string_view arch) = nullptr;
};

// The rows, in the order the documents list them.
std::span<const BuildSettingRule> buildSettingRules();

// Why `settings` (KEY, VALUE pairs as Go records them) are not those of a
// launcher for OS/ARCH built as the recipe builds it; empty when they are.
// GOOS, GOARCH, CGO_ENABLED and the portable level have checks of their own,
// which run before; this one refuses the first setting no row accepts, as
//   a Go program built with -buildmode=pie, not -buildmode=exe: make wrote
//   a program that the recipe's go build did not build
//   a Go program built with -pgo=/x/default.pgo, a setting this check does
//   not know, not as the recipe builds it: a Go newer than this check
//   records it, or make wrote a program that the recipe's go build did not
//   build
// or names a required one that is missing:
//   a Go program built without -trimpath, not with -trimpath=true: make
//   wrote a program that the recipe's go build did not build
std::string buildSettingsMismatch(const std::vector<std::pair<std::string, std::string>>& settings, std::string_view os,
                                  std::string_view arch);

}  // namespace tarvane
