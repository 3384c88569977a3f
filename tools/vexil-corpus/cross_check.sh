#!/usr/bin/env bash
# Lets rustc judge the boundaries our parser found in the corpus: each sampled
# slice is handed to a `macro_rules!` matcher with a single fragment of its
# kind, so any "no rules expected" error is a disagreement.
#
#   tools/vexil-corpus/cross_check.sh VEXIL_CORPUS_BINARY CORPUS_ROOT [WORKDIR]
set -euo pipefail
runner=$1
root=$2
work=${3:-$(mktemp -d)}
mkdir -p "$work"
"$runner" --quiet --exceptions "$(dirname "$0")/exceptions.txt" --sample "$work/samples" "$root" >"$work/runner.log" || true
tail -n 1 "$work/runner.log"
status=0
for kind in expr pat ty stmt item; do
  file="$work/samples/$kind.rs"
  count=$(grep -c '^check!' "$file" || true)
  if rustc --edition 2021 --crate-type lib --emit=metadata -o "$work/$kind.rmeta" \
      --error-format=short "$file" >"$work/$kind.log" 2>&1; then
    echo "$kind: $count slices, rustc agrees on all"
  else
    bad=$(grep -c '^.*error' "$work/$kind.log" || true)
    echo "$kind: $count slices, rustc disagrees on some ($bad error lines):"
    # Name each disagreeing slice by the `// path:line:col` comment above it.
    grep -oE "^$file:[0-9]+" "$work/$kind.log" | cut -d: -f2 | sort -un | while read -r line; do
      sed -n "$((line - 1))p;${line}p" "$file" | cut -c1-200
    done | head -n 40
    status=1
  fi
done
exit $status
