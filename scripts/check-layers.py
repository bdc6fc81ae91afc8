#!/usr/bin/env python3
"""Holds the includes of the program's code to its layers (ARCHITECTURE.md,
"The layers"): a file includes headers of its own folder or of the folders
listed before it, never of one after it; and no two units of the command
(a header and its source) include each other's header, within a folder or
across folders.

Usage: check-layers.py [SOURCE_DIR]; exit status 1 with a line per fault.
Tests, fuzzers and the programs of a folder (*_test.cpp, *_fuzzer.cpp,
*_main.cpp) may include any layer below the front end.
"""
import os
import re
import sys

# The folders in order, lowest first; each uses only those before it.
LAYERS = [
    "platform/base", "platform/text", "platform/files", "platform/process", "platform/user",
    "platform/digest", "platform/cli", "platform/template",
    "cmd/generator/targets", "cmd/generator/formats", "cmd/generator/record", "cmd/generator/environment",
    "cmd/generator/refusals", "cmd/generator/after_build", "cmd/generator/run",
    "cmd/generator/completion", "cmd/generator/documents", "cmd",
]
INCLUDE = re.compile(r'^#include "([^"]+)"', re.M)


def layer_of(path):
    folder = os.path.dirname(path)
    return LAYERS.index(folder) if folder in LAYERS else None


def unit_of(path):
    stem = os.path.splitext(path)[0]
    return re.sub(r"_(posix|win32)$", "", stem)


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    faults = []
    uses = {}  # unit -> units whose headers it includes
    for folder in LAYERS:
        directory = os.path.join(top, folder)
        for name in sorted(os.listdir(directory)):
            if not name.endswith((".cpp", ".h")):
                continue
            path = f"{folder}/{name}"
            special = name.endswith(("_test.cpp", "_fuzzer.cpp", "_main.cpp"))
            with open(os.path.join(top, path), encoding="utf-8") as source:
                included = INCLUDE.findall(source.read())
            for header in included:
                theirs = layer_of(header)
                if theirs is None:
                    continue
                ceiling = max(len(LAYERS) - 2, layer_of(path)) if special else layer_of(path)
                if theirs > ceiling:
                    faults.append(f"{path} includes {header}, of a layer above its own ({LAYERS[theirs]})")
                if not special and path.startswith("cmd/") and unit_of(header) != unit_of(path):
                    uses.setdefault(unit_of(path), set()).add(unit_of(header))
    for unit, used in sorted(uses.items()):
        for other in sorted(used):
            if unit in uses.get(other, set()) and unit < other:
                faults.append(f"{unit} and {other} include each other's header")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
