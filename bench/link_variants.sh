#!/usr/bin/env bash
# bash bench/link_variants.sh [ROUNDS]: after bench/run.sh, relinks tarvane
# from build-bench's objects three ways (shared C++ runtime, C++ runtime
# linked in as built, fully static) and runs them in turn with a make that
# only writes the launchers, printing the median wall and CPU time of each.
# Shows what the way of linking costs tarvane's start.
set -euo pipefail
cd "$(dirname "$0")/../build-bench"
rounds=${1:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/out"
ln -s "$PWD/bench/bench_standin" "$work/bin/make"
# The stand-in make copies small launchers of the run's module to where
# tarvane checks them after it.
targets=(darwin/amd64 darwin/arm64 linux/amd64 windows/amd64)
mkdir "$work/launchers"
./launcher_paths --write example.com/hello "$work/launchers" hello "${targets[@]}" >/dev/null
BENCH_LAUNCHERS=$(./launcher_paths "$work/out" hello "${targets[@]}" | paste -sd:)
BENCH_LAUNCHER_FILES=$work/launchers
export BENCH_LAUNCHERS BENCH_LAUNCHER_FILES
objects=(CMakeFiles/tarvane.dir/cmd/main.cpp.o libtarvane_core.a)
c++ -O3 "${objects[@]}" -o "$work/shared"
cp tarvane "$work/runtime-linked-in"
# The linker warns that getpwuid_r needs glibc's shared NSS libraries at run
# time; that is the reason this variant is not the one built.
c++ -O3 "${objects[@]}" -static -o "$work/static" 2>/dev/null
for _ in $(seq "$rounds"); do
  for variant in shared runtime-linked-in static; do
    printf '%s ' "$variant"
    PATH="$work/bin:$PATH" bench/bench_timed -- "$work/$variant" --name hello --image x:1 --output "$work/out" \
      --module example.com/hello
  done
  printf 'stand-in '
  bench/bench_timed -- "$work/bin/make"
done | python3 -c '
import statistics, sys
samples = {}
for line in sys.stdin:
    name, wall, _, cpu = line.split()
    samples.setdefault(name, []).append((int(wall) / 1e6, int(cpu) / 1e3))
for name, values in samples.items():
    print(f"{name:18} wall {statistics.median(v[0] for v in values):6.2f} ms  "
          f"CPU {statistics.median(v[1] for v in values):6.2f} ms")
'
