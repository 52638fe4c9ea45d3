#!/usr/bin/env bash
# Installs what is missing, builds all three flavours (and a sanitizer build) and runs every test:
# unit and end-to-end tests natively, the same end-to-end cases for Windows x64 and for Windows
# x86 under Wine, each with its own Wine loader and prefix. 32-bit Wine runs where the kernel runs
# 32-bit x86 code, elsewhere through qemu-i386 registered with binfmt_misc
# (scripts/register-qemu-i386.sh); where neither can be had, the x86 tests say why and are
# reported skipped. The 32-bit Linux test build runs its unit tests and the file-target
# end-to-end cases, natively where the kernel runs 32-bit code and under qemu-i386 where not; the
# fuzz build runs each fuzz target for a short time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh all

jobs=$(nproc)
for preset in linux linux-sanitize win64 win32 linux-i686 fuzz; do
  echo "=== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

scripts/check_bundles.sh

export WINEDEBUG=-all
status=0
for preset in linux linux-sanitize win64 win32 linux-i686 fuzz; do
  echo "=== test: $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit $status
