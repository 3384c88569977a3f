#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, starting from the checked-in
# seeds, and fails when any target finds an input that breaks it.
#
#   fuzz/run.sh [BUILD_DIR] [SECONDS_PER_TARGET]
#
# BUILD_DIR defaults to build/fuzz (the `fuzz` preset), SECONDS to 60.
# How many targets run at once: VEXIL_FUZZ_JOBS, else VEXIL_JOBS, else
# CARGO_BUILD_JOBS, else the core count.
# The grown corpora and logs go to a temporary work directory, removed at the
# end unless VEXIL_KEEP_WORK=1; VEXIL_FUZZ_WORK=DIR names one that is always
# kept, so that a later run goes on from it. A crashing input and its log are
# copied to BUILD_DIR/findings/<date-time>, whose path is printed. The
# checked-in seeds are never modified.
set -u

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/fuzz}
# Absolute, so that the printed paths of a finding work from anywhere.
build=$(cd "$build" 2>/dev/null && pwd || echo "$build")
seconds=${2:-60}
jobs=${VEXIL_FUZZ_JOBS:-${VEXIL_JOBS:-${CARGO_BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}}}
case $jobs in
  '' | *[!0-9]* | 0*) echo "fuzz: the job count must be a whole number, 1 or more (got '$jobs')" >&2; exit 2 ;;
esac
if [ -n "${VEXIL_FUZZ_WORK:-}" ]; then
  work=$VEXIL_FUZZ_WORK
  keep=1
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/vexil-fuzz.XXXXXX") || exit 2
  keep=${VEXIL_KEEP_WORK:-0}
fi
findings=$build/findings/$(date +%Y%m%d-%H%M%S)

# A temporary work directory goes with the run, also when it is interrupted.
cleanup() {
  if [ "$keep" = 1 ]; then
    echo "fuzz: work kept in $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

text_targets="lex join try_join select select_biased test stream_select"
targets="$text_targets wire tree"

find_bin() {
  for dir in "$build/fuzz" "$build"; do
    if [ -x "$dir/fuzz_$1" ]; then echo "$dir/fuzz_$1"; return; fi
  done
}

run_one() {
  local t=$1 bin=$2 extra=()
  mkdir -p "$work/$t"
  case " $text_targets " in *" $t "*) extra+=("-dict=$here/rust.dict") ;; esac
  "$bin" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$work/$t-" "${extra[@]}" "$work/$t" "$here/corpus/$t" \
    >"$work/$t.log" 2>&1
  echo $? >"$work/$t.rc"
}

missing=0
for t in $targets; do
  if [ -z "$(find_bin "$t")" ]; then
    echo "fuzz: no binary fuzz_$t under $build (build the fuzz preset first)" >&2
    missing=1
  fi
done
[ "$missing" = 0 ] || exit 2

echo "fuzz: $seconds s per target, up to $jobs at once, work in $work"
for t in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run_one "$t" "$(find_bin "$t")" &
done
wait

failed=0
passed=0
printf '%-16s %14s %10s %8s  %s\n' target executions exec/s corpus result
for t in $targets; do
  rc=$(cat "$work/$t.rc" 2>/dev/null || echo 1)
  execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$work/$t.log" | tail -1)
  rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$work/$t.log" | tail -1)
  units=$(find "$work/$t" -type f | wc -l)
  if [ "$rc" = 0 ]; then
    result=clean
    passed=$((passed + 1))
  else
    result="FINDING (exit $rc)"
    failed=$((failed + 1))
  fi
  printf '%-16s %14s %10s %8s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "$units" "$result"
done

if [ "$failed" != 0 ]; then
  # The inputs and logs of the failing targets outlive the work directory.
  mkdir -p "$findings"
  for t in $targets; do
    [ "$(cat "$work/$t.rc" 2>/dev/null)" = 0 ] && continue
    cp "$work/$t.log" "$findings/$t.log" 2>/dev/null
    echo "---- $t: $findings/$t.log"
    grep -E 'invariant broken|ERROR:|SUMMARY:|^    #[0-9]+ ' "$work/$t.log" | head -30
    for input in "$work/$t"-*; do
      [ -f "$input" ] || continue
      cp "$input" "$findings/"
      echo "input kept: $findings/${input##*/}; reproduce with: $(find_bin "$t") $findings/${input##*/}"
    done
  done
  echo "fuzz: $passed passed, $failed failed"
  exit 1
fi
echo "fuzz: $passed passed, 0 failed"
