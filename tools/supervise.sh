# Sourced by run.sh (and its test): running the program as a supervised child.
#
#   supervise <command...>     runs the command in the background, passes SIGTERM, SIGINT
#                              and SIGHUP sent to this shell on to it, and returns its code
#   private_session_bus        when there is no session bus (no DBUS_SESSION_BUS_ADDRESS and
#                              none at $XDG_RUNTIME_DIR/bus), starts one for this shell's run,
#                              exports its address and sets bus_pid; stop_private_session_bus
#                              ends it (run.sh does so on exit). Without the bus, the D-Bus
#                              library would autolaunch one that outlives the program.

supervise() {
  "$@" &
  local child=$!
  trap 'kill -TERM '"$child"' 2>/dev/null || true' TERM
  trap 'kill -INT '"$child"' 2>/dev/null || true' INT
  trap 'kill -HUP '"$child"' 2>/dev/null || true' HUP
  local status
  while :; do
    status=0
    wait "$child" || status=$?
    # Above 128: either a signal interrupted the wait (the child still runs) or the child
    # ended; a second wait tells which, and gives the child's own code.
    if ((status > 128)) && kill -0 "$child" 2>/dev/null; then
      continue
    fi
    if ((status > 128)); then
      local again=0
      wait "$child" 2>/dev/null || again=$?
      ((again != 127)) && status=$again
    fi
    break
  done
  trap - TERM INT HUP
  return "$status"
}

bus_pid=""
private_session_bus() {
  if [[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" || -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]] ||
    ! command -v dbus-daemon > /dev/null; then
    return 0
  fi
  # The first line is the bus's address, the second the daemon's process id.
  local info
  info="$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)"
  bus_pid="$(sed -n 2p <<< "$info")"
  export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<< "$info")"
}

# Whether the process runs: an ended one that its (adoptive) parent has not reaped yet
# does not.
process_runs() {
  local state
  state="$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" || return 1
  [[ -n "$state" && "$state" != Z && "$state" != X ]]
}

# Ends the bus and sees it gone (it is no child of this shell, so no wait can tell): up to
# 5 s for its own end, then SIGKILL.
stop_private_session_bus() {
  if [[ -z "$bus_pid" ]]; then
    return 0
  fi
  kill "$bus_pid" 2>/dev/null || true
  local turn
  for turn in $(seq 100); do
    process_runs "$bus_pid" || break
    sleep 0.05
  done
  kill -KILL "$bus_pid" 2>/dev/null || true
  bus_pid=""
}
