#!/usr/bin/env bash
# A second configure of the same sources leaves the library's build header as it was
# (its time stamp too), so nothing that includes it compiles again.
# Usage: build_info_configure_test.sh <source folder> <cmake>
set -euo pipefail
source_dir="$1"
cmake="${2:-cmake}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
options=(-G Ninja -DLUMARO_BUILD_APP=OFF -DLUMARO_BUILD_TESTS=OFF -DLUMARO_BUILD_BENCH=OFF)
"$cmake" -S "$source_dir" -B "$work" "${options[@]}" > "$work/first.log"
header="$work/sdk/generated_build/kestrel_build_info.h"
[[ -f "$header" ]] || { echo "no header at $header"; exit 1; }
# Set back in time, so any rewrite shows, however quickly it follows.
touch -d '2001-01-01 00:00:00' "$header"
before="$(stat -c %Y "$header")"
"$cmake" -S "$source_dir" -B "$work" "${options[@]}" > "$work/second.log"
after="$(stat -c %Y "$header")"
if [[ "$before" != "$after" ]]; then
  echo "the second configure rewrote $header:"
  cat "$header"
  exit 1
fi
if grep -q "TIME" "$header"; then
  echo "$header holds a time:"
  cat "$header"
  exit 1
fi
echo "unchanged: $header"
