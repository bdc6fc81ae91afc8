// Go's module path rules. The rows were taken from "go mod init PATH" of the
// Go toolchain, and from what go mod tidy and go build then did.

#include "cmd/generator/refusals/module_path.h"

#include <gtest/gtest.h>

#include <string>

#include "cmd/generator/record/generator.h"

namespace tarvane {
namespace {

// Each row sits just inside a rule that modulePathProblem enforces. "v1" passes because the major
// version rule needs a '/' before the 'v', and "a/v1x" because it does not end in a digit.
// "x/com0" passes since the reserved device names run from 1 to 9, and "x/a~" since a digit must
// follow the tilde.
TEST(ModulePath, WhatGoModInitAcceptsAndGoBuildsALauncherAt) {
  // The leading dash, tilde or plus rule looks at the last element alone, so "x/-y/z" passes. The
  // names of package sets and "C" are compared with the whole path, so "std/x" and "x/C" pass too.
  // Under gopkg.in, ".v0" is the one major version that may begin with 0.
  const std::string accepted[] = {
      "example.com/m",
      "github.com/CORP-builder/hello",
      "a",
      "A/B",
      "a~b",
      "a+b",
      "x/y+z",
      "a_b.c-d",
      ".x",
      "x/.y",
      "x/-y/z",
      "x/y-",
      "x/y~",
      "x/a~",
      "x/a~b",
      "x/com0",
      "v1",
      "v2",
      "x/v2",
      "x/v10",
      "a/v1x",
      "gopkg.in/yaml.v2",
      "gopkg.in/foo.v0",
      "gopkg.in/x.v1-unstable",
      // No dot in the first element, and none of the standard library's.
      "example/hello",
      "test/x",
      "hello",
      "std/x",
      "x/std",
      "x/cmd",
      "x/fmt",
      "commands",
      "netx/y",
      "x/C",
  };
  // An empty result means the path is accepted. The path is streamed so that a failure says which
  // row broke.
  for (const std::string& path : accepted) EXPECT_EQ(modulePathProblem(path), "") << path;
}

// Many of these paths break more than one rule, so the rows also pin the order of the checks.
// "a/v2/" is a trailing slash before its version is looked at, and the "-modfile" row is a leading
// dash although it also holds a '=' and a blank. "/x" has no double slash and gets as far as the
// split, whose first element is empty.
TEST(ModulePath, WhatGoModInitRefusesInItsOwnWordsAndWhatGoReserves) {
  // For "x/v2.1" the scan walks back over digits and dots to the 'v' and fails on the dot. "x/v01"
  // fails on its leading 0, and "x/v2/v1" on its last element alone.
  const std::string major = "major version suffixes must be in the form of /vN and are only allowed for v2 or later";
  // "gopkg.in/v1" lands here because a '/' and not a '.' stands before the 'v'; "gopkg.in/foo.v01"
  // because its version begins with 0 without being exactly ".v0".
  const std::string gopkg =
      "module paths beginning with gopkg.in/ must always have a major version suffix in the form of .vN";
  // The name quoted is the first element and not the whole path: "net/http" and "net/tool" are
  // both refused for "net".
  const auto standard = [](const std::string& name) {
    return "Go takes a path whose first element has no dot for the standard library's, and \"" + name +
           "\" is one of its names: begin the path with a domain name, or with example/";
  };
  // The local path message replaces an element's own problem only when the whole path is "." or
  // ".." or begins with "./" or "../". So "./x" is local, while "x/./y" keeps the message about
  // its element.
  struct Case {
    std::string path;
    std::string problem;
  } cases[] = {
      {"", "empty string"},
      {"-x", "leading dash"},
      {"-modfile=/elsewhere/x.mod example.com/m", "leading dash"},
      {"/x", "empty path element"},
      {"x/", "trailing slash"},
      {"a/v2/", "trailing slash"},
      {"x//y", "double slash"},
      {"x/./y", "invalid path element \".\""},
      {"x/../y", "invalid path element \"..\""},
      {"x/.", "invalid path element \".\""},
      {"...", "invalid path element \"...\""},
      {".", "is a local import path"},
      {"..", "is a local import path"},
      {"./x", "is a local import path"},
      {"x.", "trailing dot in path element"},
      {"x/y.", "trailing dot in path element"},
      {"a b", "invalid char ' '"},
      {"a\tb", "invalid char '\\t'"},
      {"a(b", "invalid char '('"},
      {"it's", "invalid char '\\''"},
      {"a\\b", "invalid char '\\\\'"},
      {"a\"b", "invalid char '\"'"},
      {"a,b", "invalid char ','"},
      {"a@b", "invalid char '@'"},
      {"a:b", "invalid char ':'"},
      {"a=b", "invalid char '='"},
      {"a?b", "invalid char '?'"},
      {"a*b", "invalid char '*'"},
      {"x%y", "invalid char '%'"},
      {"x!y", "invalid char '!'"},
      {"caf\xc3\xa9", "invalid char '\xc3\xa9'"},
      {"github.com/root/\xc3\xbc", "invalid char '\xc3\xbc'"},
      {"\xe2\x9c\x93", "invalid char '\xe2\x9c\x93'"},
      {"x/\xff", "invalid UTF-8"},
      {"x/con", "\"con\" disallowed as path element component on Windows"},
      {"x/CON.txt", "\"CON\" disallowed as path element component on Windows"},
      {"x/aux.c", "\"aux\" disallowed as path element component on Windows"},
      {"x/Com9.x", "\"Com9\" disallowed as path element component on Windows"},
      {"x/lpt1", "\"lpt1\" disallowed as path element component on Windows"},
      {"x/PROGRA~1", "trailing tilde and digits in path element"},
      {"x/a~1.b", "trailing tilde and digits in path element"},
      {"x/v1", major},
      {"x/v0", major},
      {"x/v01", major},
      {"x/v2.1", major},
      {"x/v2/v1", major},
      {"gopkg.in/foo", gopkg},
      {"gopkg.in/foo.v01", gopkg},
      {"gopkg.in/v1", gopkg},
      // Accepted by go mod init, then: go mod tidy fails ("std" is not an
      // importable package), go build fails, or builds something else.
      {"std", "\"std\" is reserved by Go (see \"go help packages\")"},
      {"cmd", "\"cmd\" is reserved by Go (see \"go help packages\")"},
      {"all", "\"all\" is reserved by Go (see \"go help packages\")"},
      {"main", "\"main\" is reserved by Go (see \"go help packages\")"},
      {"cmd/go", "paths under \"cmd/\" are reserved by Go for the commands of its repository"},
      {"cmd/tool", "paths under \"cmd/\" are reserved by Go for the commands of its repository"},
      {"C", "\"C\" is reserved by Go for cgo"},
      {"fmt", standard("fmt")},
      {"go", standard("go")},
      {"vendor", standard("vendor")},
      {"net/http", standard("net")},
      {"net/tool", standard("net")},
      {"slices", standard("slices")},
      {"x/-y",
       "go build takes no package whose last path element begins with '-' (invalid input directory name "
       "\"-y\")"},
      {"github.com/builder/-h",
       "go build takes no package whose last path element begins with '-' (invalid input directory name \"-h\")"},
      {"~", "go build takes no package whose last path element begins with '~' (invalid input directory name \"~\")"},
      {"x/~y",
       "go build takes no package whose last path element begins with '~' (invalid input directory name \"~y\")"},
      {"x/+y",
       "go build takes no package whose last path element begins with '+' (invalid input directory name \"+y\")"},
  };
  // The whole text is compared, so a change of wording in modulePathProblem has to be made in
  // these rows as well.
  for (const Case& c : cases) EXPECT_EQ(modulePathProblem(c.path), c.problem) << c.path;
}

// A given path is named by its option, a default one by what it is made of.
TEST(ModulePath, TheRefusalNamesTheOptionOrTheDefault) {
  // The same problem text as modulePathProblem returns, behind the prefix that refuseValue puts
  // before it. An empty path is refused like any other bad one.
  const std::pair<std::string, std::string> cases[] = {
      {"a(b", "--module \"a(b\" cannot be used: it is not a Go module path: invalid char '('"},
      {"", "--module \"\" cannot be used: it is not a Go module path: empty string"},
  };
  // moduleIsDefault is left as a new Generator has it, which must select the wording for a path
  // given by option.
  for (const auto& [path, want] : cases) {
    Generator g;
    g.Module = path;
    const Error error = refuseModulePath(g);
    EXPECT_EQ(error.text(), want);
    // The refusal carries its text alone, with no exit status.
    EXPECT_FALSE(error.exitStatus().has_value());
  }
  // With moduleIsDefault set, refuseModulePath builds its own message instead of calling
  // refuseValue, since the user never typed the value. The blank in the second element is the
  // first character that is not allowed, so it is the one reported.
  Generator made;
  made.Module = "example.com/CORP-John Smith/hello";
  made.moduleIsDefault = true;
  EXPECT_EQ(refuseModulePath(made).text(),
            "the default module path \"example.com/CORP-John Smith/hello\", made from the account name and --name, is "
            "not a Go module path: invalid char ' '; give one with --module");
}

}  // namespace
}  // namespace tarvane
