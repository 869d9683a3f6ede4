#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test, then runs
# the library's tests again under ThreadSanitizer and the message readers' and
# the server's tests under AddressSanitizer and UndefinedBehaviorSanitizer.
# Extra arguments go to ctest and skip the sanitizer passes (for example: ./test.sh -L unit).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
build_dir="${LUMARO_BUILD_DIR:-build}"
# The library's own sources compile in unity batches: a quarter of the compile time.
# Benchmarks are not tests: ./bench.sh builds and runs them.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMARO_UNITY_LIBRARY=ON -DLUMARO_BUILD_BENCH=OFF
cmake --build "$build_dir"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"
if [ $# -eq 0 ]; then
  tools/tsan.sh
  tools/asan.sh
fi
