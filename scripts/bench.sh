#!/bin/sh
# Builds the Linux programs and helpers and runs every benchmark (bench/*_bench.py), which print
# their figures. Benchmarks measure; tests never time anything.
#
# Usage: scripts/bench.sh [options passed to every benchmark]   (e.g. --locator PATH)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset linux >/dev/null
cmake --build --preset linux -j2 >/dev/null
for bench in bench/*_bench.py; do
  echo "== $bench"
  python3 "$bench" --build-dir "$root/build/linux" "$@"
done
