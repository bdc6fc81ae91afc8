#pragma once

// The grammars that the tools of the build apply to the values they are
// given: an image reference for docker, a module path for "go mod init", a
// target for the recipe's GOOS/GOARCH split. Checked before anything is
// created, so that a value is refused with a clear error instead of failing
// late, or of being read by docker or go as an option.

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace tarvane {

struct Generator;

// Why `image` is not a Docker image reference; empty when it is one:
// [HOST[:PORT]/]PATH[:TAG][@DIGEST], the path of lowercase letters and digits
// joined by ".", "_", "__" or dashes, the digest a sha256, sha384 or sha512
// in lowercase hex. An image ID in hex is one too.
std::string imageReferenceProblem(std::string_view image);

// Why `path` is not a module path that "go mod init" accepts, in Go's words
// ("invalid char ' '"); empty when it is one.
std::string modulePathProblem(std::string_view path);

// OS "/" ARCH, both non-empty lowercase letters and digits.
bool isTarget(std::string_view target);

// Refuses an image, module path or target that breaks its grammar, and on
// hosts whose separator is "/" a backslash in the name or the output
// directory, which the recipe's shell would read as an escape. The error
// names the option and the value.
Error checkValueRules(const Generator& generator);

// Every refusal of a value, before anything is created: what make or the
// recipe's shell would read as syntax (recipe_check.h), what the host would
// misread (host_check.h), then the grammars above, and last a default module
// path (Generator::moduleIsDefault) that is no module path. The first one
// found.
Error checkValues(const Generator& generator);

}  // namespace tarvane
