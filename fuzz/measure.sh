#!/usr/bin/env bash
# The largest-input figures of fuzz/README.md: builds fuzz/measure.cpp with the
# engine at the optimisation the crate uses (-O1, no sanitizers) and runs each
# case in a process of its own, so that peak memory is that case's alone.
#   fuzz/measure.sh [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$root/build/measure}
mkdir -p "$out"
cxx=${CXX:-c++}
if [ ! -x "$out/measure" ] || [ -n "$(find "$root/src" "$root/host/text" "$here/measure.cpp" -newer "$out/measure" -print -quit)" ]; then
  # shellcheck disable=SC2046
  "$cxx" -std=c++17 -O1 -Wall -Wextra -Werror -I"$root/src" -I"$root/host/text" \
    "$here/measure.cpp" $(find "$root/src" "$root/host/text" -name '*.cpp') -o "$out/measure"
fi
echo "| case | macro | input | input trees | output records | result | lex ms | expand ms | peak memory |"
echo "|---|---|---|---|---|---|---|---|---|"
for c in $("$out/measure" 2>&1 | sed -n 's/^cases: *//p'); do
  "$out/measure" "$c"
done
