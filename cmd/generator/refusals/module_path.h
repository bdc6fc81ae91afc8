#pragma once

// Go's rules of a module path, which "go mod init" applies to --module, and
// the paths Go reserves or cannot build a launcher at.

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace tarvane {

struct Generator;

// Why `path` is not a module path that "go mod init" accepts, in Go's words
// ("invalid char ' '"), or one that Go reserves or cannot build a launcher
// at ("std", "cmd/x", a standard library's name such as "fmt" or "net/x", a
// last element beginning with '-'); empty when it is one.
std::string modulePathProblem(std::string_view path);

// Refuses a module path that breaks those rules, naming --module and the
// value; a default one (Generator::moduleIsDefault) is named as made from
// the account name and --name, and asks for --module.
Error refuseModulePath(const Generator& generator);

}  // namespace tarvane
