// The values only the launcher's docker run line takes.

#include "cmd/generator/refusals/launcher_values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cmd/generator/record/generator.h"

namespace tarvane {
namespace {

// The values that only the launcher's "docker run" line takes, by docker
// run's own rules: each refused one made a launcher that always failed with
// Docker's status 125.
TEST(LauncherValues, WhatDockerRunTakes) {
  // Each row puts one value into an otherwise default record, so a refusal can come only from the
  // rule under test.
  struct Case {
    // Matched by the ifs in the loop below, so it must be exactly "Workdir", "Env" or "Volumes".
    // Any other spelling sets nothing, and a row that expects acceptance would then pass without
    // testing its value.
    const char* field;
    // Written with C++ escapes: "C:\\a:b" is the value C:\a:b. The refusal escapes the backslash
    // once more when it quotes the value, which is why the expected text of that row has four
    // backslashes in the source.
    std::string value;
    // The whole refusal, with the option, the quoted value and the reason, so a change to the
    // wording of a reason has to be made here as well.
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
  // The rows do not depend on one another, so new ones can be added in any order.
  for (const Case& c : cases) {
    // A new record for each row, because the working directory is checked before the lists. If the
    // record were shared, the "/" of the last Workdir row would stay in it and be refused ahead of
    // every Env and Volumes row.
    Generator g;
    // Copied into a string so that == below compares the characters; on the bare const char* it
    // would compare addresses.
    const std::string field = c.field;
    // The entry at fault comes after a good one.
    if (field == "Workdir") g.Workdir = c.value;
    // "A=1" passes, so the check has to go on to the second entry and name that one. For "=x" the
    // expected text quotes "=x" alone; a check that looked only at the first entry would accept
    // the row and fail the test.
    if (field == "Env") g.Env = TextList::of({"A=1", c.value});
    // "/data" is itself an accepted row above, so any refusal here belongs to the second volume.
    if (field == "Volumes") g.Volumes = TextList::of({"/data", c.value});
    // An accepted value gives an error with empty text, so one comparison serves both kinds of
    // row. Field and value are printed on failure because the rows share this line and could not
    // be told apart otherwise.
    EXPECT_EQ(refuseLauncherValues(g).text(), c.want) << c.field << " " << c.value;
  }
  // The container's root, however it is spelt, as "/" above.
  for (const char* root : {"//", "/.", "/..", "/./", "/src/..", "/../..", "C:\\", "c:/", "C:\\..", "d:\\src\\.."}) {
    // Env and Volumes stay empty here, so their loops have nothing to refuse and the text can come
    // only from the working directory.
    Generator g;
    // No spelling is compared as written; each is cleaned first. "/src/.." steps back to "/", and
    // "/../.." stays there because nothing lies above the root. The drive forms lose their
    // two-character prefix before cleaning, so "d:\src\.." is cleaned as "\src\.." and ends as a
    // lone separator.
    g.Workdir = root;
    // Only the reason is matched, since the quoted value differs with each spelling. The substring
    // occurs in the root refusal alone, so a path turned down as relative or for its ':' would
    // still fail the test.
    EXPECT_THAT(refuseLauncherValues(g).text(), ::testing::HasSubstr("cannot be mounted over the container's root"))
        << root;
  }
}

}  // namespace
}  // namespace tarvane
