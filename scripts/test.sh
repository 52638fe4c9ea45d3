#!/usr/bin/env bash
# Installs what is missing, builds all three flavours (and a sanitizer build) and runs every test:
# unit and end-to-end tests natively, the same end-to-end cases for Windows x64 under Wine, and
# checks of the Windows x86 executables, which cannot run here.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh all

jobs=$(nproc)
for preset in linux linux-sanitize win64 win32; do
  echo "=== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

scripts/check_bundles.sh

export WINEDEBUG=-all
status=0
for preset in linux linux-sanitize win64 win32; do
  echo "=== test: $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit $status
