#!/usr/bin/env bash
# The parser over the corpus of real crates, then rustc's cross-check of its
# boundaries. Skipped (exit 77) when the corpus is not installed.
#   corpus_test.sh [EMULATOR...] VEXIL_CORPUS_BINARY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runner=("$@")
root=${VEXIL_CORPUS:-/usr/share/cargo/registry}
if [ ! -d "$root" ] || [ -z "$(find "$root" -name '*.rs' -print -quit 2>/dev/null)" ]; then
  echo "corpus not installed at $root: skipped"
  exit 77
fi
"${runner[@]}" --quiet --exceptions "$here/exceptions.txt" "$root"
if command -v rustc >/dev/null 2>&1; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  "$here/cross_check.sh" "$root" "$work" "${runner[@]}"
else
  echo "no rustc: cross-check skipped"
fi
