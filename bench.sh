#!/usr/bin/env bash
# Builds and runs every benchmark (not part of the tests).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
build_dir="${LUMARO_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMARO_UNITY_LIBRARY=ON -DLUMARO_BUILD_BENCH=ON
cmake --build "$build_dir"
for b in "$build_dir"/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
