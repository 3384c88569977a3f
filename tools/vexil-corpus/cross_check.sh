#!/usr/bin/env bash
# Lets rustc judge the boundaries our parser found in the corpus: each sampled
# slice is handed to a `macro_rules!` matcher with a single fragment of its
# kind, checked with its crate's edition, so any error is a disagreement.
# Disagreements listed in cross_check_exceptions.txt (by place) are allowed.
#
#   tools/vexil-corpus/cross_check.sh CORPUS_ROOT WORKDIR [EMULATOR...] VEXIL_CORPUS_BINARY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$1
work=$2
shift 2
runner=("$@")
rm -rf "$work/samples"
mkdir -p "$work"
"${runner[@]}" --quiet --exceptions "$here/exceptions.txt" --sample "$work/samples" "$root" >"$work/runner.log" || true
tail -n 2 "$work/runner.log"
allowed=$(grep -v '^#' "$here/cross_check_exceptions.txt" | awk '{print $1}' || true)
status=0
total=0
for file in "$work"/samples/*.rs; do
  name=$(basename "$file" .rs)
  kind=${name%.*}
  edition=${name#*.}
  count=$(grep -c '^check!' "$file" || true)
  total=$((total + count))
  if rustc --edition "$edition" --crate-type lib --crate-name "check_${kind}" --emit=metadata \
      -o "$work/$name.rmeta" \
      --error-format=short "$file" >"$work/$name.log" 2>&1; then
    echo "$kind ($edition): $count slices, rustc agrees on all"
    continue
  fi
  # Name each disagreeing slice by the `// place` comment above its line.
  places=$({ grep -oE "^[^:]*$name\.rs:[0-9]+" "$work/$name.log" || echo "$file:0"; } |
    awk -F: '{print $NF}' | sort -un |
    while read -r line; do
      awk -v l="$line" 'NR < l && /^\/\/ / { p = $2 } NR == l { print p; exit }' "$file"
    done | sort -u)
  unlisted=""
  for place in $places; do
    grep -qxF "$place" <<<"$allowed" || unlisted+="$place "
  done
  if [ -z "$unlisted" ]; then
    echo "$kind ($edition): $count slices, rustc agrees on all but listed exceptions"
  else
    echo "$kind ($edition): $count slices, rustc disagrees on:"
    for place in $unlisted; do
      echo "  $place"
      grep -A1 -F "// $place" "$file" | tail -n 1 | cut -c1-240 | sed 's/^/    /'
    done
    status=1
  fi
done
echo "checked $total slices"
exit $status
