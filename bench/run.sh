#!/usr/bin/env bash
# bash bench/run.sh [bench.py options]: builds tarvane and the benchmarks in
# build-bench (Release), runs the rendering micro-benchmark, then measures
# what tarvane and its launchers cost on a private Docker Engine and how a
# build scales with the image, and prints the whole report in markdown (also
# kept in build-bench/bench-report.md; progress goes to standard error).
# Needs GNU make, the Go toolchain, the Docker Engine and registry (docker.io,
# docker-registry), gzip, GNU time and Google Benchmark (scripts/setup.sh
# installs them), root for the engine, and no network. Options:
# --runs-fast N, --runs-slow N, --runs-scale N, --large-mb N,
# --only 1,2,3,4,5,6,7 (the measures to take).
set -euo pipefail
cd "$(dirname "$0")/.."
build="build-bench"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVANE_TESTS=OFF -DTARVANE_BENCH=ON >/dev/null
cmake --build "$build" -j2 >/dev/null

echo "[bench $(date +%H:%M:%S)] rendering micro-benchmark" >&2
"$build/bench/render_benchmark" --benchmark_min_time=0.2 --benchmark_out="$build/render-benchmark.json" \
  --benchmark_out_format=json >/dev/null
python3 bench/bench.py "$build" --render-json "$build/render-benchmark.json" "$@"
