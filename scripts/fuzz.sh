#!/usr/bin/env bash
# Builds the fuzz targets (clang's libFuzzer with ASan and UBSan) and runs each of them for a
# number of seconds (default 60), one after the other, starting from the seed corpora in
# tests/fuzz/corpus. What a run learns stays in build/fuzz/campaign/<name>/corpus for the next run;
# an input that breaks a rule lands beside it as crash-*, leak-* or timeout-*.
# Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

scripts/install-deps.sh all
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

runs=$PWD/build/fuzz/campaign
status=0
summary=()
for target in build/fuzz/tests/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  echo "=== fuzz: $name, $seconds s"
  log=$runs/$name.log
  mkdir -p "$runs"
  result=0
  tests/fuzz/run_fuzz_target.sh "$PWD/$target" "$seconds" "$PWD/tests/fuzz" "$runs" \
    >"$log" 2>&1 || result=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  case $result in
    0) verdict="nothing found" ;;
    77) verdict="skipped: $(grep -m1 'known fault' "$log")" ;;
    *) verdict="FOUND A FAULT (exit $result), see $log and $runs/$name/"; status=1 ;;
  esac
  summary+=("$(printf '%-20s %12s executions  %s' "$name" "${executions:-?}" "$verdict")")
  tail -3 "$log"
done
echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $status
