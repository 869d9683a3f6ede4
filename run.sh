#!/usr/bin/env bash
# Installs what is missing, configures, builds and starts the desktop program.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
build_dir="${LUMARO_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir"
program="$build_dir/host/lumaro_bci"
if [ ! -x "$program" ]; then
  echo "Built the library and its tests. The desktop program lumaro_bci is not part of the build yet, so there is nothing to start."
  exit 0
fi
exec "$program" "$@"
