#!/usr/bin/env bash
# Installs what is missing, configures, builds what starting the desktop program needs
# (the host program, the application module with its assets, the library) and starts it.
# Extra arguments go to the program. It needs a desktop session; without one, run
# `xvfb-run ./run.sh`.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
build_dir="${LUMARO_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --target lumaro_bci app KestrelClient
exec "$build_dir/host/lumaro_bci" "$@"
