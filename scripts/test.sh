#!/usr/bin/env bash
# Runs every test: installs what is missing, builds with warnings as errors,
# runs the CTest suite, then each further stage in scripts/test.d in order.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check-format.sh
cmake -S . -B build -G Ninja -DTARVANE_WERROR=ON -DTARVANE_BENCH=ON
cmake --build build
ctest --test-dir build --output-on-failure -j2
for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== ${stage}"
  bash "$stage"
done
echo "all test stages passed"
