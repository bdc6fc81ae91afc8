// The grammars of images, module paths and targets. The rows were taken from
// the tools themselves: the docker command-line tool's reference parser
// ("docker pull REF" against no engine answers "invalid reference format"
// before it connects) and "go mod init PATH" of the Go toolchain.

#include "cmd/generator/refusals/check_values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cmd/generator/record/generator.h"
#include "platform/files/files.h"

namespace tarvane {
namespace {

const std::string kHex64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(ImageReference, WhatDockerAccepts) {
  const std::string accepted[] = {
      "alpine", "alpine:3", "alpine:3.18", "library/alpine", "docker.io/library/alpine:3", "localhost/x:1",
      "localhost:5000/x",
      "localhost:5000",  // the name "localhost", tagged "5000"
      "127.0.0.1:5000/team/app:v1.0", "Registry.Example.COM/app", "LOCALHOST/a",
      "Ab/c",  // a capital letter makes the first element a host
      "a.B/c", "reg-1.example.com/a/b/c", "a:99999/x",
      "x_y.com/a",  // not a host name, but a path of two components
      "x_y/a", "a/b/c/d/e/f", "a.b", "a_b", "a__b", "a-b", "a--b", "0123abc", "a:_x", "a:A",
      "a:" + std::string(128, 'x'), "a@sha256:" + kHex64, "a:1@sha256:" + kHex64, "a@sha512:" + kHex64 + kHex64,
      "sha256:" + kHex64,  // an image ID, read as the name "sha256" and a tag
      kHex64,              // an image ID; "docker pull" refuses it as a repository name, "docker run" takes it
      // Docker's limit of 255 counts the name as it completes it.
      "x/" + std::string(243, 'a'),          // docker.io/x/ and 243 characters
      std::string(237, 'a'),                 // docker.io/library/ and 237 characters
      "localhost/" + std::string(245, 'a'),  // a host: nothing is added
      "docker.io/" + std::string(237, 'a'),  // docker.io/library/ and 237 characters
  };
  for (const std::string& image : accepted) EXPECT_EQ(imageReferenceProblem(image), "") << image;
}

TEST(ImageReference, WhatDockerRefuses) {
  const std::string invalid =
      "it is not a Docker image reference ([HOST[:PORT]/]NAME[:TAG][@DIGEST], the name in lowercase, such as "
      "\"alpine:3.18\")";
  const std::string lowercase = "the repository name of a Docker image reference must be lowercase";
  const std::string tooLong =
      "the repository name of a Docker image reference must not be more than 255 characters (counted as Docker "
      "completes it, with docker.io/library/ before a name without a registry host)";
  struct Case {
    std::string image;
    std::string problem;
  } cases[] = {
      {"", invalid},
      {"--help", invalid},
      {"-a", invalid},
      {"myimage:1 -o /some/where/else.tar", invalid},
      {"a b", invalid},
      {"it's", invalid},
      {"*", invalid},
      {"a+b", invalid},
      {"\xc3\xbc", invalid},
      {"a___b", invalid},
      {"a._b", invalid},
      {"a..b", invalid},
      {"a.-b", invalid},
      {"a-.b", invalid},
      {"a-_b", invalid},
      {"a-", invalid},
      {"_a", invalid},
      {"a/b-", invalid},
      {"a/", invalid},
      {"/a", invalid},
      {"a//b", invalid},
      {"a:", invalid},
      {"a:-x", invalid},
      {"a:.x", invalid},
      {"a:" + std::string(129, 'x'), invalid},
      {"a:b:c", invalid},
      {"a/b:1/c", invalid},
      {"a:/x", invalid},
      {"localhost:x/a", invalid},
      {"a.:5000/x", invalid},
      {"a.b.c:1:2/x", invalid},
      {"x.-y.com/a", invalid},
      {"x-.com/a", invalid},
      {"[::1]:5000/a", invalid},  // newer docker clients take an IPv6 host
      {"a@b", invalid},
      {"a@sha256:x", invalid},
      {"a@@sha256:" + kHex64, invalid},
      {"a/b@sha256:abc", invalid},
      {"a@sha256:0123456789abcdef0123456789abcdef", invalid},  // too short for sha256
      {"a@sha512:" + kHex64, invalid},
      {"a@foo:0123456789abcdef0123456789abcdef", invalid},  // no such algorithm
      {"a@sha256:0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", invalid},
      {"A", lowercase},
      {"aB", lowercase},
      {"a/B", lowercase},
      {"ab/Cd/e", lowercase},
      // Measured on Docker Engine 20.10: "docker pull" of each is refused by
      // the engine with "repository name must not be more than 255
      // characters", one character less is not.
      {std::string(238, 'a'), tooLong},
      {"x/" + std::string(244, 'a'), tooLong},
      {"localhost/" + std::string(246, 'a'), tooLong},
      {"docker.io/" + std::string(238, 'a'), tooLong},
      {"index.docker.io/" + std::string(238, 'a'), tooLong},
  };
  for (const Case& c : cases) EXPECT_EQ(imageReferenceProblem(c.image), c.problem) << c.image;
}

TEST(ImageReference, TakenApartAsDockerCompletesIt) {
  // The full forms as Podman 4.3 and Docker 26's OCI index write them, the
  // familiar ones as Docker's RepoTags do.
  struct Case {
    std::string image, full, familiar;
    bool hostGiven;
  } cases[] = {
      {"alpine:3", "docker.io/library/alpine:3", "alpine:3", false},
      {"library/alpine:3", "docker.io/library/alpine:3", "alpine:3", false},
      {"docker.io/library/alpine:3", "docker.io/library/alpine:3", "alpine:3", true},
      {"index.docker.io/alpine:3", "docker.io/library/alpine:3", "alpine:3", true},
      {"team/tool:1", "docker.io/team/tool:1", "team/tool:1", false},
      {"library/a/b:1", "docker.io/library/a/b:1", "library/a/b:1", false},
      {"localhost/x:1", "localhost/x:1", "localhost/x:1", true},
      {"registry:5000/team/tool:1", "registry:5000/team/tool:1", "registry:5000/team/tool:1", true},
      {"Ab/c", "Ab/c", "Ab/c", true},
      {"localhost:5000", "docker.io/library/localhost:5000", "localhost:5000", false},
      {"a:1@sha256:" + kHex64, "docker.io/library/a:1@sha256:" + kHex64, "a:1@sha256:" + kHex64, false},
      {kHex64, "docker.io/library/" + kHex64, kHex64, false},
  };
  for (const Case& c : cases) {
    const std::optional<ImageReference> reference = parseImageReference(c.image);
    ASSERT_TRUE(reference) << c.image;
    EXPECT_EQ(reference->full(), c.full) << c.image;
    EXPECT_EQ(reference->familiar(), c.familiar) << c.image;
    EXPECT_EQ(reference->hostGiven, c.hostGiven) << c.image;
  }
  EXPECT_EQ(parseImageReference("a:b:c"), std::nullopt);
}

TEST(ModulePath, WhatGoModInitAcceptsAndGoBuildsALauncherAt) {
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
  for (const std::string& path : accepted) EXPECT_EQ(modulePathProblem(path), "") << path;
}

TEST(ModulePath, WhatGoModInitRefusesInItsOwnWordsAndWhatGoReserves) {
  const std::string major = "major version suffixes must be in the form of /vN and are only allowed for v2 or later";
  const std::string gopkg =
      "module paths beginning with gopkg.in/ must always have a major version suffix in the form of .vN";
  const auto standard = [](const std::string& name) {
    return "Go takes a path whose first element has no dot for the standard library's, and \"" + name +
           "\" is one of its names: begin the path with a domain name, or with example/";
  };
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
  for (const Case& c : cases) EXPECT_EQ(modulePathProblem(c.path), c.problem) << c.path;
}

TEST(Target, OsSlashArchOfLowercaseLettersAndDigits) {
  for (const char* target :
       {"linux/amd64", "darwin/arm64", "windows/amd64", "linux/386", "linux/ppc64le", "js/wasm", "plan9/arm"}) {
    EXPECT_TRUE(isTarget(target)) << target;
  }
  for (const char* target :
       {"", "linux", "linux/", "/amd64", "/", "linux/amd64/x", "linux//amd64", "Linux/amd64", "linux/AMD64",
        "linux /amd64", "linux/amd64 ", "linux-amd64", "linux/arm_64", "linux/amd64,darwin/arm64"}) {
    EXPECT_FALSE(isTarget(target)) << target;
  }
}

TEST(Target, ALauncherIsBuiltForTheSystemsItsSourceBuildsFor) {
  for (const char* target :
       {"linux/amd64", "darwin/arm64", "windows/amd64", "darwin/amd64", "linux/386", "linux/arm", "linux/arm64",
        "linux/riscv64", "linux/ppc64le", "linux/s390x", "freebsd/amd64", "linux/nosucharch"}) {
    EXPECT_EQ(launcherTargetProblem(target), "") << target;
  }
  const std::string systems =
      "; it is built for aix, darwin, dragonfly, freebsd, illumos, linux, netbsd, openbsd, solaris, windows";
  const std::pair<const char*, std::string> cases[] = {
      {"js/wasm", "js (Go has no SIGHUP there, which the launcher passes on to the container)"},
      {"plan9/amd64", "plan9 (Go has no SIGQUIT there, which the launcher passes on to the container)"},
      {"ios/arm64", "ios (linking needs cgo and the system's own C toolchain)"},
      {"android/386", "android (linking needs cgo and the system's own C toolchain, but for android/arm64)"},
      {"wasip1/wasm",
       "wasip1 (known to Go 1.21 and later: a WebAssembly module under WASI cannot start a program, and a launcher "
       "starts docker)"},
      {"nosuchos/amd64", "nosuchos"},
  };
  for (const auto& [target, os] : cases) {
    EXPECT_EQ(launcherTargetProblem(target), "a launcher cannot be built for " + os + systems);
  }
}

// Go 1.26 removed windows/arm from its ports, Go 1.27 openbsd/mips64; an
// older Go, or one whose version is not known, still builds them.
TEST(Target, ATargetTheBuildersGoNoLongerBuildsIsRefusedNamingItsVersion) {
  EXPECT_EQ(targetGoDroppedProblem("windows/arm", "go1.26.11"),
            "the builder's Go, go1.26.11, no longer builds it: Go 1.26 and later do not");
  EXPECT_EQ(targetGoDroppedProblem("openbsd/mips64", "devel go1.28-4a5c1d9"),
            "the builder's Go, devel go1.28-4a5c1d9, no longer builds it: Go 1.27 and later do not");
  for (const char* version : {"go1.25.12", "go1.19.8", ""})
    EXPECT_EQ(targetGoDroppedProblem("windows/arm", version), "");
  EXPECT_EQ(targetGoDroppedProblem("openbsd/mips64", "go1.26.11"), "");
  EXPECT_EQ(targetGoDroppedProblem("windows/arm64", "go1.27.4"), "");
}

Generator validRecord() {
  Generator g;
  g.Name = "hello";
  g.Output = files::separator() == '/' ? "/home/u/p/dist" : "C:/Users/u/p/dist";
  g.Module = "github.com/u/hello";
  g.Image = "alpine:3";
  g.Targets = TextList::of({"darwin/amd64", "linux/amd64"});
  return g;
}

TEST(ValueRules, TheRefusalNamesTheOptionAndTheValue) {
  EXPECT_TRUE(checkValueRules(validRecord()).ok());
  struct Case {
    const char* field;
    std::string value;
    std::string want;
  } cases[] = {
      {"Image", "--help",
       "--image \"--help\" cannot be used: it is not a Docker image reference ([HOST[:PORT]/]NAME[:TAG][@DIGEST], the "
       "name in lowercase, such as \"alpine:3.18\")"},
      {"Image", "Alpine",
       "--image \"Alpine\" cannot be used: the repository name of a Docker image reference must be "
       "lowercase"},
      {"Module", "a(b", "--module \"a(b\" cannot be used: it is not a Go module path: invalid char '('"},
      {"Module", "", "--module \"\" cannot be used: it is not a Go module path: empty string"},
      {"Target", "",
       "--target \"\" cannot be used: a target is OS/ARCH, both of lowercase letters and digits, such as "
       "\"linux/amd64\""},
      {"Target", "linux/amd64/x",
       "--target \"linux/amd64/x\" cannot be used: a target is OS/ARCH, both of lowercase letters and digits, such as "
       "\"linux/amd64\""},
      {"Target", "js/wasm",
       "--target \"js/wasm\" cannot be used: a launcher cannot be built for js (Go has no SIGHUP there, which the "
       "launcher passes on to the container); it is built for aix, darwin, dragonfly, freebsd, illumos, linux, netbsd, "
       "openbsd, solaris, windows"},
  };
  for (const Case& c : cases) {
    Generator g = validRecord();
    const std::string field = c.field;
    if (field == "Image") g.Image = c.value;
    if (field == "Module") g.Module = c.value;
    if (field == "Target") g.Targets = TextList::of({"linux/amd64", c.value});
    Error error = checkValueRules(g);
    EXPECT_EQ(error.text(), c.want);
    EXPECT_FALSE(error.exitStatus().has_value());
  }
}

// The values that only the launcher's "docker run" line takes, by docker
// run's own rules: each refused one made a launcher that always failed with
// Docker's status 125.
TEST(LauncherValues, WhatDockerRunTakes) {
  struct Case {
    const char* field;
    std::string value;
    std::string want;  // empty: accepted
  } cases[] = {
      {"Workdir", "/src", ""},
      {"Workdir", "/a b/c", ""},
      {"Workdir", "C:\\work", ""},
      {"Workdir", "c:/work", ""},
      {"Workdir", "src",
       "--workdir \"src\" cannot be used: the working directory in the container must be an absolute path, such as "
       "\"/work\""},
      {"Workdir", "./src",
       "--workdir \"./src\" cannot be used: the working directory in the container must be an absolute path, such "
       "as \"/work\""},
      {"Workdir", "C:work",
       "--workdir \"C:work\" cannot be used: the working directory in the container must be an absolute path, such "
       "as \"/work\""},
      {"Workdir", "/a:b",
       "--workdir \"/a:b\" cannot be used: a ':' would split the volume that mounts the current directory there"},
      {"Workdir", "C:\\a:b",
       "--workdir \"C:\\\\a:b\" cannot be used: a ':' would split the volume that mounts the current directory "
       "there"},
      {"Workdir", "/./work", ""},
      {"Workdir", "/src/../work", ""},
      {"Workdir", "/",
       "--workdir \"/\" cannot be used: the current directory cannot be mounted over the container's root; "
       "choose a directory such as \"/work\""},
      {"Env", "NAME", ""},
      {"Env", "NAME=", ""},
      {"Env", "NAME=a=b", ""},
      {"Env", "", "--env \"\" cannot be used: an entry is NAME or NAME=VALUE, with a name before any \"=\""},
      {"Env", "=x", "--env \"=x\" cannot be used: an entry is NAME or NAME=VALUE, with a name before any \"=\""},
      {"Volumes", "/data", ""},
      {"Volumes", "cache:/c", ""},
      {"Volumes", "/h:/c:ro", ""},
      {"Volumes", "",
       "--volume \"\" cannot be used: a volume is [SOURCE:]DESTINATION[:OPTIONS], such as \"/data\", "
       "\"cache:/cache\" or \"$PWD:/src:ro\""},
      {"Volumes", ":/x",
       "--volume \":/x\" cannot be used: a volume is [SOURCE:]DESTINATION[:OPTIONS], such as \"/data\", "
       "\"cache:/cache\" or \"$PWD:/src:ro\""},
      {"Volumes", "/h:/c:ro:x",
       "--volume \"/h:/c:ro:x\" cannot be used: a volume is [SOURCE:]DESTINATION[:OPTIONS], such as \"/data\", "
       "\"cache:/cache\" or \"$PWD:/src:ro\""},
      // What every engine refuses at every start, as Docker 20.10 and 28 and
      // Podman 4.3 and 5.4 said when tried; and what one of them takes.
      {"Volumes", "/tmp:dst",
       "--volume \"/tmp:dst\" cannot be used: the destination in the container must be an absolute path, such as "
       "\"/data\""},
      {"Volumes", "/tmp::/dst",
       "--volume \"/tmp::/dst\" cannot be used: the destination in the container must be an absolute path, such as "
       "\"/data\""},
      {"Volumes", "/tmp:/dst:zz",
       "--volume \"/tmp:/dst:zz\" cannot be used: \"zz\" is an option of neither Docker nor Podman, such as ro, z or "
       "rshared"},
      {"Volumes", "/h:/c:ro,,z",
       "--volume \"/h:/c:ro,,z\" cannot be used: \"\" is an option of neither Docker nor Podman, such as ro, z or "
       "rshared"},
      {"Volumes", "/h:/c:rw,ro",
       "--volume \"/h:/c:rw,ro\" cannot be used: the options \"rw,ro\" give two of one kind, which no engine takes"},
      {"Volumes", "/h:/c:shared,rprivate",
       "--volume \"/h:/c:shared,rprivate\" cannot be used: the options \"shared,rprivate\" give two of one kind, "
       "which no engine takes"},
      {"Volumes", "~/cache:/cache",
       "--volume \"~/cache:/cache\" cannot be used: the source \"~/cache\" is taken as written, on the receiver's "
       "machine, and no shell expands it: it is neither a path (from the root, or from \".\", which not every engine "
       "takes) nor a volume name (letters, digits, '_', '.', '-')"},
      {"Volumes", "$HOME/cache:/cache",
       "--volume \"$HOME/cache:/cache\" cannot be used: the source \"$HOME/cache\" is taken as written, on the "
       "receiver's machine, and no shell expands it: it is neither a path (from the root, or from \".\", which not "
       "every engine takes) nor a volume name (letters, digits, '_', '.', '-')"},
      {"Volumes", "cache/x:/c",
       "--volume \"cache/x:/c\" cannot be used: the source \"cache/x\" is taken as written, on the receiver's "
       "machine, and no shell expands it: it is neither a path (from the root, or from \".\", which not every engine "
       "takes) nor a volume name (letters, digits, '_', '.', '-')"},
      {"Volumes", "./cache:/cache", ""},  // Docker 28's tool and Podman, not Docker 20.10's
      {"Volumes", "dst", ""},             // Docker, not Podman
      {"Volumes", "/tmp:/", ""},          // Podman, not Docker
      {"Volumes", "/tmp:/dst:", ""},      // Docker 20.10, not 28 nor Podman
      {"Volumes", "a:/c", ""},
      {"Volumes", "/h:/c:ro,Z,rprivate", ""},
      {"Volumes", "/h:/c:noexec,U", ""},          // Podman
      {"Volumes", "/h:/c:idmap=uids=0-1-2", ""},  // Podman
      {"Volumes", "C:\\data:/data", ""},          // a Windows receiver's
      {"Volumes", "c:/data:/data", ""},
      {"Volumes", "/data:c:/data", ""},
  };
  for (const Case& c : cases) {
    Generator g = validRecord();
    const std::string field = c.field;
    // The entry at fault comes after a good one.
    if (field == "Workdir") g.Workdir = c.value;
    if (field == "Env") g.Env = TextList::of({"A=1", c.value});
    if (field == "Volumes") g.Volumes = TextList::of({"/data", c.value});
    EXPECT_EQ(checkValueRules(g).text(), c.want) << c.field << " " << c.value;
  }
  // The container's root, however it is spelt, as "/" above.
  for (const char* root : {"//", "/.", "/..", "/./", "/src/..", "/../..", "C:\\", "c:/", "C:\\..", "d:\\src\\.."}) {
    Generator g = validRecord();
    g.Workdir = root;
    EXPECT_THAT(checkValueRules(g).text(), ::testing::HasSubstr("cannot be mounted over the container's root")) << root;
  }
}

TEST(ValueRules, AnEmbeddedImageIsNamedByATag) {
  // docker save keeps no digest: a launcher would load its archive and
  // still ask the registry for the digest at every start.
  Generator g = validRecord();
  g.Image = "registry.example.com/app@sha256:" + kHex64;
  EXPECT_TRUE(checkValueRules(g).ok()) << "a pulling launcher pulls by digest";
  g.Embed = true;
  EXPECT_EQ(checkValueRules(g).text(),
            "--image \"" + g.Image +
                "\" cannot be used: an image embedded with --embed must be named by a tag, not a digest (such as "
                "\"registry/app:1.2\")");
  g.Image = "registry.example.com/app:1";
  EXPECT_TRUE(checkValueRules(g).ok());
}

TEST(ValueRules, ABackslashInTheNameOrOutputIsRefusedWhereTheShellReadsIt) {
  Generator name = validRecord();
  name.Name = "a\\\\b";
  Generator output = validRecord();
  output.Output += "\\x";
  if (files::separator() == '\\') {
    // Refused as a path separator by the scratch directory's pattern, and
    // the output directory reaches the recipe in forward-slash form.
    EXPECT_TRUE(checkValueRules(name).ok());
    return;
  }
  EXPECT_EQ(checkValueRules(name).text(),
            "--name \"a\\\\\\\\b\" cannot be used: a backslash would be read as an escape by the shell of the build "
            "recipe");
  EXPECT_EQ(checkValueRules(output).text(),
            "--output \"/home/u/p/dist\\\\x\" cannot be used: a backslash would be read as an escape by the shell of "
            "the build recipe");
}

}  // namespace
}  // namespace tarvane
