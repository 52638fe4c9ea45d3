#!/usr/bin/env bash
# Builds the Linux programs, then shows the patcher at work on the sample in examples/, in batch
# mode (no input needed): commit the patch with backup 0, test backup 0 against the patched
# target, and restore backup 0. It works on a temporary copy; examples/ stays as it is.
#
# examples/game.bin        the target: a small file of readable bytes
# examples/patch.txt       the patch data file: offset and source file per line
# examples/patch/*.bin     the sources (the last one already equals the target's bytes)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh build
cmake --preset linux
cmake --build --preset linux --target Tavrolinde Oskavendrile
patcher="$root/build/linux/patcher/Tavrolinde"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R examples/. "$work"
cd "$work"

show_target() {
  printf '\n--- game.bin now holds: "%s"\n' "$(cat game.bin)"
}

# Runs the patcher with a batch answer and shows its transcript and exit code.
run_patcher() {
  printf '\n=== %s\n$ Tavrolinde %s\n' "$1" "${*:2}"
  local status=0
  "$patcher" "${@:2}" </dev/null || status=$?
  printf -- '--- exit code %d\n' "$status"
}

original=$(cat game.bin)
show_target
run_patcher "Commit the patch (\"*\" stands for ENTER: backup 0)" patch.txt 0 ./game.bin '*'
show_target
printf -- '--- backups: %s\n' "$(cd patch && echo *.bin.0)"
run_patcher "Test backup 0 against the target" patch.txt 0 ./game.bin +0
run_patcher "Restore backup 0" patch.txt 0 ./game.bin 0
show_target

if [ "$(cat game.bin)" = "$original" ]; then
  printf '\nDemo done: the patch was written, tested against its backup and undone.\n'
else
  printf '\nDemo FAILED: game.bin does not hold its original bytes again.\n' >&2
  exit 1
fi
