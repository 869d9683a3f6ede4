#!/usr/bin/env bash
# Builds the library's unit and integration tests with ThreadSanitizer in build-tsan and runs them.
# Usage: tools/tsan.sh [ctest -R regex]   (default: every sdk_*_tests and sdk_*_itests executable)
set -euo pipefail
cd "$(dirname "$0")/.."

# Sanitizers run at -O1, as they are meant to, with line tables only (-g1: reports keep
# their functions, inlined frames and lines; the tests' own code at -Og), and the library's
# sources compile in unity batches: all keep this pass short.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -UCMAKE_UNITY_BUILD -DLUMARO_UNITY_LIBRARY=ON -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DLUMARO_TSAN=ON -DLUMARO_BUILD_APP=OFF -DLUMARO_BUILD_BENCH=OFF -DLUMARO_TEST_OPTIMIZATION=-Og >/dev/null

targets=$(cmake --build build-tsan --target help | sed -n 's/^\(sdk_[a-z_]*_i\{0,1\}tests\):.*/\1/p' | sort -u)
if [ -z "$targets" ]; then
  echo "no sdk test executables found" >&2
  exit 1
fi
# shellcheck disable=SC2086
cmake --build build-tsan --target $targets

export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tools/tsan.supp}"
# The C program binds the library at run time and its session messages pass through
# libzmq, which is not instrumented: the sanitizer cannot see the hand-over and has no
# stack of the writer to match the suppressions against. The C++ flat tests run here.
ctest --test-dir build-tsan -L "unit|integration" -R "${1:-^}" -E '^FlatCProgram\.' --output-on-failure -j "$(nproc)"
