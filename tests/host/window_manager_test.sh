#!/usr/bin/env bash
# The installed program started again and again under a real window manager (openbox on a
# private X server) with busy loops beside it: every start gets its window on screen, and
# the application module's ready step runs (the title then carries the version). Each
# start ends as soon as that shows; the first start that does not show it fails the test.
# Usage: window_manager_test.sh <build folder> <cmake> [starts] [busy loops]
set -euo pipefail
build_dir="$1"
cmake="${2:-cmake}"
starts="${3:-24}"
busy="${4:-3}"
work="$(mktemp -d)"
pids=()
program_pid=""
finish() {
  [[ -n "$program_pid" ]] && kill -KILL "$program_pid" 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
command -v openbox > /dev/null || fail "openbox is not installed (tools/install-deps.sh installs it)"

DESTDIR="$work/stage" "$cmake" --install "$build_dir" --prefix /usr > "$work/install.log"
export PATH="$work/stage/usr/bin:$PATH"

source "$(dirname "${BASH_SOURCE[0]}")/private_display.sh"  # start_private_display
xvfb_pid=""
start_private_display "$work" || fail "Xvfb did not start"
pids+=("$xvfb_pid")
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" QT_QPA_PLATFORM=xcb
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
mkdir -p "$HOME"
unset XAUTHORITY

# Runs a command again and again until what it prints holds a text, for at most some
# seconds. (Not xprop -spy: it reads a property before it listens for changes, so a change
# in between would never show.) Usage: shows <seconds> <text> <command...>
shows() {
  local deadline=$((SECONDS + $1)) text="$2"
  shift 2
  while ((SECONDS < deadline)); do
    [[ "$("$@" 2>/dev/null)" == *"$text"* ]] && return 0
    sleep 0.05
  done
  return 1
}

# The window manager is there once it names its check window on the root window.
openbox --sm-disable > "$work/openbox.log" 2>&1 &
pids+=("$!")
shows 30 "_NET_SUPPORTING_WM_CHECK(WINDOW): window id #" xprop -root _NET_SUPPORTING_WM_CHECK ||
  fail "openbox did not start: $(cat "$work/openbox.log")"
# It names that window before its event loop runs, though: a window mapped in between stays
# unmanaged until some other event reaches openbox (so does any X client's started then, not
# only this program's; on a loaded machine that spell is long). So it counts as started once
# it has managed a probe window, woken by a change on the root window while the probe waits.
xmessage -name lumaro-wm-probe "window manager probe" > /dev/null 2>&1 &
probe_pid=$!
pids+=("$probe_pid")
probe_state() {
  xprop -root -f _LUMARO_WM_PROBE 32c -set _LUMARO_WM_PROBE "$SECONDS"
  local probe
  probe="$(xwininfo -root -tree | awk '/\("lumaro-wm-probe" / {print $1; exit}')"
  [[ -n "$probe" ]] && xprop -id "$probe" WM_STATE
}
shows 30 "window state: Normal" probe_state || fail "openbox managed no window: $(cat "$work/openbox.log")"
kill "$probe_pid"
wait "$probe_pid" 2>/dev/null || true

for _ in $(seq "$busy"); do
  (while :; do :; done) &
  pids+=("$!")
done

for start in $(seq "$starts"); do
  output="$work/output-$start"
  mkfifo "$output"
  (cd "$work" && exec lumaro_bci > "$output" 2>&1) &
  program_pid=$!
  exec {program_output}< "$output"
  # The start screen says on the console that no backend is set once it is built.
  built=0
  while read -r -t 60 line <&"$program_output"; do
    echo "$line" >> "$work/program.log"
    if [[ "$line" == *"No backend address is set"* ]]; then
      built=1
      break
    fi
  done
  [[ $built == 1 ]] || fail "start $start: the start screen was not built: $(cat "$work/program.log")"
  window="$(xwininfo -root -tree | awk '/\("lumaro_bci" "Lumaro BCI"\)/ && !found {print $1; found = 1}')"
  [[ -n "$window" ]] || fail "start $start: no window of class lumaro_bci: $(xwininfo -root -tree)"
  # The ready step runs after the window's first frame, which only a window on screen paints.
  shows 20 '"Lumaro BCI 2.' xprop -id "$window" WM_NAME ||
    fail "start $start of $starts: the window never got on screen ($(xwininfo -id "$window" | grep 'Map State'); $(xprop -id "$window" WM_NAME _NET_WM_NAME WM_STATE 2>&1 | tr '\n' ' '); windows: $(xwininfo -root -tree | grep -i lumaro | tr -s ' ' | tr '\n' ';'); program: $(tail -n 5 "$work/program.log" | tr '\n' ' '))"
  xwininfo -id "$window" | grep -q "Map State: IsViewable" || fail "start $start: the window is not viewable"
  kill -TERM "$program_pid"
  cat <&"$program_output" >> "$work/program.log" || true
  exec {program_output}<&-
  status=0
  wait "$program_pid" || status=$?
  program_pid=""
  [[ $status == 0 ]] || fail "start $start: SIGTERM ended the program with code $status"
done
echo "$starts starts under a window manager with $busy busy loops: every window on screen"
