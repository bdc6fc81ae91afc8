#!/usr/bin/env bash
# bash bench/run.sh [bench.py options]: builds tarvane and the benchmarks in
# build-bench (Release), then measures what tarvane and its launchers cost and
# prints the report (also kept in build-bench/bench-report.md). Needs GNU
# make, the Go toolchain, Podman, gzip and Google Benchmark (scripts/setup.sh
# installs them); no network. Options: --runs-fast N, --runs-slow N,
# --only 1,2,3,4,5 (the measures to take).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVANE_TESTS=OFF -DTARVANE_BENCH=ON >/dev/null
cmake --build "$build" -j2 >/dev/null

echo "== rendering micro-benchmark"
"$build/bench/render_benchmark" --benchmark_min_time=0.2
echo
echo "== side by side"
python3 bench/bench.py "$build" "$@"
