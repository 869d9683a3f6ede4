# Sourced by the host's shell tests: a private X server of their own.
#
# start_private_display <folder>: starts Xvfb on a free display, exports DISPLAY once the
# server answers a client and sets xvfb_pid; its messages go to <folder>/xvfb.log. The
# server never resets (-noreset): by default an X server starts afresh when its last client
# leaves, and a client that connects meanwhile is refused, so a short-lived first client (a
# poll for a property) could make the next one (the window manager) fail to open the display
# on a loaded machine. Returns 1, with the server's last messages on stderr, when it named
# no display or did not answer within 20 s.
start_private_display() {
  local log="$1/xvfb.log" display=""
  coproc XVFB { exec Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1280x1024x24 2> "$log"; }
  xvfb_pid=$XVFB_PID
  if read -r -t 30 display <&"${XVFB[0]}" && [[ -n "$display" ]]; then
    local deadline=$((SECONDS + 20))
    while ((SECONDS < deadline)) && kill -0 "$xvfb_pid" 2> /dev/null; do
      if DISPLAY=":$display" timeout 5 xprop -root > /dev/null 2>&1; then
        export DISPLAY=":$display"
        return 0
      fi
      sleep 0.1
    done
  fi
  echo "Xvfb named no display that answered: $(tail -n 5 "$log" | tr '\n' ' ')" >&2
  return 1
}
