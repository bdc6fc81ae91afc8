#pragma once

// Stand-in programs that several test programs share.

#include <string>

namespace tarvane::testing {

// Shell lines for a stand-in make that, as the real build does, writes
// every launcher that the Makefile in its working directory asks for, at
// OUTPUT/NAME-OS-ARCH (".exe" for windows), each a new file (named by the
// stand-in's own process id, so that two runs at once do not meet) moved
// into place as go build does. Built-ins and /bin/mv only, so that they work
// with a search path that holds nothing but the stand-in.
inline constexpr const char* kWriteLaunchers =
    "cr=$(printf '\\r')\n"
    "while IFS= read -r line; do\n"
    "  line=${line%\"$cr\"}\n"
    "  case $line in\n"
    "  \"NAME = \"*) name=${line#\"NAME = \"} ;;\n"
    "  \"OUTPUT = \"*) output=${line#\"OUTPUT = \"} ;;\n"
    "  \"TARGETS = \"*) targets=${line#\"TARGETS = \"} ;;\n"
    "  esac\n"
    "done < Makefile\n"
    "for target in $targets; do\n"
    "  os=${target%%/*} arch=${target#*/}\n"
    "  [ \"$os\" != windows ] || arch=$arch.exe\n"
    "  echo launcher > \"$output/$name-$os-$arch.$$\" &&\n"
    "    /bin/mv -f \"$output/$name-$os-$arch.$$\" \"$output/$name-$os-$arch\"\n"
    "done\n";

// Writes to `path` a stand-in for make (or cmd) that writes into the file
// named by $RECORD three lines: its own name followed by its words, its
// physical working directory, and "input:" followed by what it read from
// standard input; writes the launchers (kWriteLaunchers); then it ends with
// the status $STATUS (0 when unset). It needs nothing on PATH.
void writeRecordingStandIn(const std::string& path);

}  // namespace tarvane::testing
