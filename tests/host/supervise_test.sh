#!/usr/bin/env bash
# run.sh's supervision (tools/supervise.sh): an ending signal sent to the script reaches the
# program it runs, the script ends with the program's code, and a private session bus
# started for a run without one is gone after it.
# Usage: supervise_test.sh <source folder>
set -euo pipefail
source_dir="$1"
source "$source_dir/tools/supervise.sh"  # process_runs
work="$(mktemp -d)"
supervisor_pid=""
finish() {
  [[ -n "$supervisor_pid" ]] && kill -KILL "$supervisor_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# A stand-in for the program: says it is ready, ends with code 3 on SIGTERM and 4 on SIGHUP,
# and writes the session bus it was given.
cat > "$work/program.sh" <<'PROGRAM'
trap 'echo "ended by TERM"; exit 3' TERM
trap 'echo "ended by HUP"; exit 4' HUP
echo "bus=${DBUS_SESSION_BUS_ADDRESS:-}"
echo ready
while :; do
  sleep 5 > /dev/null 2>&1 &
  wait $! || true
done
PROGRAM
cat > "$work/supervisor.sh" <<SUPERVISOR
set -euo pipefail
source "$source_dir/tools/supervise.sh"
trap stop_private_session_bus EXIT
private_session_bus
echo "bus_pid=\$bus_pid"
status=0
supervise bash "$work/program.sh" || status=\$?
exit "\$status"
SUPERVISOR

mkdir -m 700 "$work/runtime"
run_case() {  # <signal> <expected code> <expected line>
  mkfifo "$work/output"
  env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/runtime" bash "$work/supervisor.sh" > "$work/output" &
  supervisor_pid=$!
  exec {output}< "$work/output"
  local lines=() line
  while read -r -t 30 line <&"$output"; do
    lines+=("$line")
    [[ "$line" == ready ]] && break
  done
  [[ "${lines[*]}" == *ready* ]] || fail "the program did not start: ${lines[*]}"
  local bus_pid="" bus=""
  for line in "${lines[@]}"; do
    [[ "$line" == bus_pid=* ]] && bus_pid="${line#bus_pid=}"
    [[ "$line" == bus=* ]] && bus="${line#bus=}"
  done
  if command -v dbus-daemon > /dev/null; then
    [[ -n "$bus_pid" && -n "$bus" ]] || fail "no private session bus: ${lines[*]}"
    kill -0 "$bus_pid" || fail "the bus is not running while the program runs"
  fi
  kill "-$1" "$supervisor_pid"
  local rest status=0
  rest="$(cat <&"$output")"
  wait "$supervisor_pid" || status=$?
  supervisor_pid=""
  exec {output}<&-
  rm "$work/output"
  [[ "$rest" == *"$3"* ]] || fail "SIG$1 did not reach the program: $rest"
  [[ $status == "$2" ]] || fail "SIG$1: the script ended with $status, not the program's $2"
  if [[ -n "$bus_pid" ]] && process_runs "$bus_pid"; then
    fail "the private session bus ($bus_pid) outlived the run"
  fi
}

run_case TERM 3 "ended by TERM"
run_case HUP 4 "ended by HUP"
echo "supervision: ok"
