#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, starting from the checked-in
# seeds, and fails when any target finds an input that breaks it.
#
#   fuzz/run.sh [BUILD_DIR] [SECONDS_PER_TARGET]
#
# BUILD_DIR defaults to build/fuzz (the `fuzz` preset), SECONDS to 60.
# VEXIL_FUZZ_JOBS caps how many targets run at once (default: the core count).
# The grown corpora, logs and any crashing input stay in the work directory
# printed at the end; the checked-in seeds are never modified.
set -u

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/fuzz}
seconds=${2:-60}
jobs=${VEXIL_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
work=${VEXIL_FUZZ_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/vexil-fuzz.XXXXXX")}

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
  for t in $targets; do
    [ "$(cat "$work/$t.rc" 2>/dev/null)" = 0 ] && continue
    echo "---- $t: $work/$t.log"
    grep -E 'invariant broken|ERROR:|SUMMARY:|Test unit written|^    #[0-9]+ ' "$work/$t.log" | head -30
  done
  echo "reproduce with: <binary> <the crash file above>"
  echo "fuzz: $passed passed, $failed failed"
  exit 1
fi
echo "fuzz: $passed passed, 0 failed"
