#!/usr/bin/env bash
# Installs what is missing, configures, builds what starting the desktop program needs
# (the host program, the application module with its assets, the library) and starts it.
# Extra arguments go to the program. It needs a desktop session; without one, run
# `xvfb-run ./run.sh`.
#
# `./run.sh --demo` starts a demonstration instead: it also builds the stand-alone
# backend (tools/demo_backend), starts it on 127.0.0.1, and runs the program with a
# throwaway home folder whose preferences name that backend, with the simulated radio
# and its emulated headsets, and with the backend's certificate authority trusted. The
# trust goes through the system store layout that the TLS stack reads (/etc/ssl/certs):
# the program runs in a private mount namespace (unshare, no root needed) where that
# folder is a copy of the system's with the demonstration's authority added. Nothing
# outside the throwaway folder changes; it and the backend are gone when the window
# closes. The mailed codes of the registration appear on this console, set apart, and so
# do the address and password of a ready account the backend made at its start.
#
# The console shows warnings, errors and what the user must act on; the rest stays in the
# log files (the program's console.log, the demonstration's backend.log). `--verbose`
# shows every line.
#
# The program runs as a child of this script: SIGTERM, SIGINT and SIGHUP sent to the
# script go on to it (it closes as the user would close it), and the script ends when it
# ends, with its code. Without a session bus (no DBUS_SESSION_BUS_ADDRESS and none at
# $XDG_RUNTIME_DIR/bus) the program gets a private one for its run, stopped after it, so
# no bus started on its behalf outlives it.
set -euo pipefail
cd "$(dirname "$0")"
demo=0
if [[ "${1:-}" == "--demo" ]]; then
  demo=1
  shift
fi
verbose=0
for argument in "$@"; do
  [[ "$argument" == "--" ]] && break
  [[ "$argument" == "--verbose" ]] && verbose=1
done
tools/install-deps.sh
build_dir="${LUMARO_BUILD_DIR:-build}"
# The library compiles in unity batches, as ./test.sh and ./bench.sh build it, so one
# build folder serves the three without compiling it twice. Its status lines stay off
# the console (warnings and errors show).
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMARO_UNITY_LIBRARY=ON --log-level=WARNING

# supervise, private_session_bus
source tools/supervise.sh
# backend_console, set_apart
source tools/demo_console.sh

if [[ $demo == 0 ]]; then
  cmake --build "$build_dir" --target lumaro_bci app KestrelClient
  echo "run.sh: ./run.sh --demo starts a demonstration with its own backend and a ready account."
  trap stop_private_session_bus EXIT
  private_session_bus
  status=0
  supervise "$build_dir/host/lumaro_bci" "$@" || status=$?
  exit "$status"
fi

cmake --build "$build_dir" --target lumaro_bci app KestrelClient lumaro_demo_backend
program="$(cd "$build_dir/host" && pwd)/lumaro_bci"
backend="$(cd "$build_dir/tools/demo_backend" && pwd)/lumaro_demo_backend"
assets="$(cd "$build_dir/host/data/assets" && pwd)"
if ! unshare --user --map-current-user --mount true 2>/dev/null; then
  echo "run.sh --demo: this system does not allow user namespaces (unshare --user --mount);" >&2
  echo "the program could not trust the demonstration backend's certificate." >&2
  exit 1
fi

demo_home="$(mktemp -d -t lumaro-demo-XXXXXX)"
backend_pid=""
stop_demo() {
  if [[ -n "$backend_pid" ]]; then
    kill "$backend_pid" 2>/dev/null || true
    wait "$backend_pid" 2>/dev/null || true
  fi
  rm -rf "$demo_home"
}
trap stop_demo EXIT
trap 'exit 130' INT TERM

# The display's credentials stay reachable when HOME moves.
if [[ -z "${XAUTHORITY:-}" && -f "$HOME/.Xauthority" ]]; then
  export XAUTHORITY="$HOME/.Xauthority"
fi
export HOME="$demo_home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state"
# No session bus: the demonstration keeps its sign-in in memory and never touches the
# user's own keyring (the product would store its tokens there, under its own name).
export DBUS_SESSION_BUS_ADDRESS="unix:path=$demo_home/no-session-bus"
mkdir -p "$XDG_CONFIG_HOME/Lumaro" "$XDG_DATA_HOME/Kestrel Data/Configs" "$XDG_CACHE_HOME"

"$backend" --ca-file "$demo_home/demo-ca.pem" --media-dir "$assets/audio" --media-dir "$assets/image" \
  --ready-account demo@lumaro.test > >(tee "$demo_home/backend.log" | backend_console "$verbose") 2>&1 &
backend_pid=$!
base_url=""
for _ in $(seq 100); do
  # The log may not be there yet in the first turns.
  base_url="$(sed -n 's/^BACKEND_BASE_URL=//p' "$demo_home/backend.log" 2>/dev/null | head -n 1 || true)"
  [[ -n "$base_url" ]] && break
  kill -0 "$backend_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$base_url" ]]; then
  echo "run.sh --demo: the backend did not start" >&2
  exit 1
fi

printf '[General]\nBACKEND_BASE_URL=%s\n' "$base_url" > "$XDG_CONFIG_HOME/Lumaro/Lumaro BCI.conf"
printf '{"radio": "simulated"}\n' > "$XDG_DATA_HOME/Kestrel Data/Configs/bluetooth.json"
# The simulated headphones send one sample per EEG packet; the library reads that many
# per packet only when their source's configuration says so.
printf '{"samplesPerPacket": 1}\n' > "$XDG_DATA_HOME/Kestrel Data/Configs/q741.json"

trust="$demo_home/ssl-certs"
mkdir -p "$trust"
cp -a /etc/ssl/certs/. "$trust/"
cp "$demo_home/demo-ca.pem" "$trust/lumaro-demo-ca.pem"
openssl rehash "$trust" 2>/dev/null || c_rehash "$trust" >/dev/null

ready="$(sed -n 's/^READY_ACCOUNT //p' "$demo_home/backend.log" | head -n 1 || true)"
echo "Demonstration: backend at $base_url, home folder $demo_home"
if [[ -n "$ready" ]]; then
  set_apart "Ready account (made for this run): sign in with e-mail ${ready%% *} and password ${ready#* }
or choose Register for a new account (its mailed code appears on this console)."
fi
status=0
supervise unshare --user --map-current-user --mount sh -c 'mount --bind "$1" /etc/ssl/certs && shift && exec "$@"' \
  sh "$trust" "$program" "$@" || status=$?
exit "$status"
