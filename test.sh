#!/usr/bin/env bash
# Installs what is missing, checks the formatting of the sources a change touches,
# configures, builds and runs the application's, the host's and the flat program's tests,
# then the library's tests under ThreadSanitizer and the message readers' and the server's
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
# Extra arguments go to ctest and skip the sanitizer passes (for example: ./test.sh -L unit).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
# The sources a change touches follow .clang-format (a second or two).
tools/check-format.sh
build_dir="${LUMARO_BUILD_DIR:-build}"
# The library's own sources compile in unity batches: a quarter of the compile time
# (./run.sh and ./bench.sh build them the same way, so the three share one build).
# Benchmarks are not tests: they are compiled here, so one that no longer builds fails
# the run (about 4.5 processor-minutes of a cold build), and ./bench.sh runs them. A full
# run builds and runs the library's test executables once, in the ThreadSanitizer pass;
# with a ctest filter (no sanitizer passes) they are built and run here.
library_tests=OFF
if [ $# -gt 0 ]; then
  library_tests=ON
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMARO_UNITY_LIBRARY=ON -DLUMARO_BUILD_BENCH=ON \
  -DLUMARO_BUILD_LIBRARY_TESTS=$library_tests
cmake --build "$build_dir"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"
if [ $# -eq 0 ]; then
  tools/tsan.sh
  tools/asan.sh
fi
