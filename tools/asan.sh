#!/usr/bin/env bash
# Builds the message-reader and Pelmora decoder replay tests, the server and transport tests, the
# flat interface's tests, the client's peer tests (its messages over TCP), the damaged-recording and damaged-wisdom tests and the device layer's unit tests (the flat sensor records) with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and runs them.
# Only those executables are built, so the pass stays short.
# Usage: tools/asan.sh [ctest -R regex]
set -euo pipefail
cd "$(dirname "$0")/.."

# Sanitizers run at -O1, as they are meant to, with line tables only (-g1: reports keep
# their functions, inlined frames and lines; the tests' own code at -Og), and the library's
# sources compile in unity batches: all keep this pass short.
# The uninstrumented part of the library is the plain build's (./test.sh's build folder),
# brought up to date first, when that folder is there: it is not compiled a second time.
plain_build="${LUMARO_BUILD_DIR:-build}"
plain_from=""
if [ -f "$plain_build/build.ninja" ] && [ -f "$plain_build/sdk/kestrel_plain_objects.txt" ]; then
  cmake --build "$plain_build" --target kestrel_plain
  plain_from=$(realpath "$plain_build")
fi
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -UCMAKE_UNITY_BUILD -DLUMARO_UNITY_LIBRARY=ON -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DLUMARO_SANITIZE=ON -DLUMARO_BUILD_APP=OFF -DLUMARO_BUILD_BENCH=OFF -DLUMARO_TEST_OPTIMIZATION=-Og \
  -DLUMARO_PLAIN_LIBRARY_FROM="$plain_from" >/dev/null

targets="message_readers_replay_tests pelmora_decoders_replay_tests sdk_recordings_tests sdk_session_tests sdk_session_itests sdk_flat_tests sdk_flat_itests sdk_client_itests sdk_device_layer_tests"
# shellcheck disable=SC2086
cmake --build build-asan --target $targets

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1 detect_stack_use_after_return=1 strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1}"
# The executables that were not built register a placeholder test each; leave them out.
ctest --test-dir build-asan -L "unit|integration" -R "${1:-^}" -E "_NOT_BUILT" --output-on-failure -j "$(nproc)"
