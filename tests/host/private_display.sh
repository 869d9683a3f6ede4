# Sourced by the host's shell tests: a private X server of their own.
#
# start_private_display <folder>: starts Xvfb on a free display, exports DISPLAY once the
# server answers a client and sets xvfb_pid. A server that names its display but dies or
# does not answer within 20 s (seen once, with two test runs starting servers on one
# machine: the window manager could not open the display it named) is stopped and
# another one started, three at most. Each server's messages go to <folder>/xvfb-<n>.log;
# returns 1, with the last server's messages on stderr, when none answered.
start_private_display() {
  local folder="$1" try display log
  for try in 1 2 3; do
    log="$folder/xvfb-$try.log"
    coproc XVFB { exec Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x1024x24 2> "$log"; }
    xvfb_pid=$XVFB_PID
    display=""
    read -r -t 30 display <&"${XVFB[0]}" || true
    if [[ -n "$display" ]]; then
      local deadline=$((SECONDS + 20))
      while ((SECONDS < deadline)) && kill -0 "$xvfb_pid" 2> /dev/null; do
        if DISPLAY=":$display" timeout 5 xprop -root > /dev/null 2>&1; then
          export DISPLAY=":$display"
          return 0
        fi
        sleep 0.1
      done
    fi
    kill "$xvfb_pid" 2> /dev/null || true
    wait "$xvfb_pid" 2> /dev/null || true
  done
  echo "Xvfb named no display that answered: $(tail -n 5 "$log" | tr '\n' ' ')" >&2
  return 1
}
