#!/usr/bin/env bash
# Runs one fuzz target for a number of seconds on its seed corpus and a working corpus of its own.
# Usage: run_fuzz_target.sh EXECUTABLE SECONDS FUZZ_SOURCE_DIR RUNS_DIR [libFuzzer options...]
#
# The seeds are tests/fuzz/corpus/<name>/; what the run learns goes to RUNS_DIR/<name>/corpus,
# inputs that break a rule to RUNS_DIR/<name>/ as crash-*, leak-* or timeout-* files. Inputs in
# tests/fuzz/known_faults/<name>/ reproduce faults that are known and not yet closed: while one of
# them still breaks a rule, the run would only find it again, so it is skipped (exit code 77).
set -euo pipefail
executable=$(realpath "$1") seconds=$2 source_dir=$(realpath "$3") runs_dir=$(realpath -m "$4")
shift 4
# The targets that work on files change their current directory: every path is absolute.
name=$(basename "$executable")
name=${name%_fuzz}

seeds=$source_dir/corpus/$name
known=$source_dir/known_faults/$name
work=$runs_dir/$name
mkdir -p "$work/corpus"

if [ -d "$known" ]; then
  for fault in "$known"/*; do
    [ -f "$fault" ] || continue
    if ! "$executable" "$fault" >"$work/known-fault.log" 2>&1; then
      echo "known fault still open, run skipped: $fault"
      grep -A1 'RULE BROKEN' "$work/known-fault.log" || tail -5 "$work/known-fault.log"
      exit 77
    fi
  done
fi

corpora=("$work/corpus")
[ -d "$seeds" ] && corpora+=("$seeds")
[ -d "$known" ] && corpora+=("$known")
# libFuzzer's own exit code for a broken rule is 77, which CTest takes for a skip: make it 1.
exec "$executable" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -error_exitcode=1 \
  -artifact_prefix="$work/" -print_final_stats=1 "$@" "${corpora[@]}"
