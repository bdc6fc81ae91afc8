#!/usr/bin/env bash
# test_areas.sh BUILD AREAS: fails for a CTest test of BUILD that carries the
# label of none of AREAS (a "|"-separated list). CTest rewrites
# Testing/Temporary/LastTest.log of the tree it lists, also for -N, and this
# runs inside a run of the whole suite: it lists a copy of BUILD's test files
# (each names the tests' own files by absolute paths), so that the log of the
# run keeps every test's output.
set -euo pipefail
build=$1
areas=$2
copy=$(mktemp -d)
trap 'rm -rf -- "$copy"' EXIT
(cd -- "$build" && find . -name CTestTestfile.cmake -not -path './Testing/*') | while read -r file; do
  mkdir -p -- "$copy/$(dirname -- "$file")"
  cp -- "$build/$file" "$copy/$file"
done
listing=$(ctest --test-dir "$copy" -N -LE "^($areas)$")
if echo "$listing" | grep -q "^Total Tests: 0$"; then
  exit 0
fi
echo "tests without the label of an area ($areas):"
echo "$listing"
exit 1
