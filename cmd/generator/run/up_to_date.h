#pragma once

// go build's own judgement of a launcher that the build left as it was. Go
// does not rewrite a launcher it finds up to date (the build ID in the file
// begins with the action ID of this very link: the same sources, archive,
// flags and toolchain), and only tries to touch it; in a read-only output
// directory, or one where another account built the same launcher, the
// touch fails and the file stays as it was. Asked again with -n, go build
// prints "touch PATH" for such a launcher and its whole plan for any other.

#include <string>
#include <string_view>

namespace tarvane {

struct BuildersGo;
struct Generator;

// Whether go build, run once more by the recipe in the scratch directory
// `scratch` for `target` with -n (make's environment made from what the
// builder's Go said, `go`), finds the launcher of `target` up to date. Its
// plan goes to a file of the scratch directory; make's own messages to
// standard error. False when make or go fails.
bool goFindsUpToDate(const Generator& generator, const BuildersGo& go, const std::string& scratch,
                     std::string_view target);

// Whether the plan of `go build -n` says that the launcher at `path` (as the
// recipe spells it) is up to date: a line "touch PATH".
bool planFindsUpToDate(std::string_view plan, std::string_view path);

}  // namespace tarvane
