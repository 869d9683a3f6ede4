#!/usr/bin/env bash
# The demonstration's console: of the backend's lines only the mailed codes show, set
# apart; with verbose every line shows, in order.
# Usage: demo_console_test.sh <source folder>
set -uo pipefail
source "$1/tools/demo_console.sh"
failed=0
rule="========================================================================"
backend_lines=$'GET /ping 200\nMAIL to ana@example.org: your confirmation code is 123456\nPOST /auth/email-confirm 200'
check() {
  local name="$1" got="$2" expected="$3"
  if [[ "$got" != "$expected" ]]; then
    printf '%s:\n--- got\n%s\n--- expected\n%s\n' "$name" "$got" "$expected"
    failed=1
  fi
}
check "by default" "$(backend_console 0 <<< "$backend_lines")" \
  "$rule"$'\nMAIL to ana@example.org: your confirmation code is 123456\n'"$rule"
check "verbose" "$(backend_console 1 <<< "$backend_lines")" \
  $'GET /ping 200\n'"$rule"$'\nMAIL to ana@example.org: your confirmation code is 123456\n'"$rule"$'\nPOST /auth/email-confirm 200'
check "nothing mailed" "$(backend_console 0 <<< $'GET /ping 200\nStopping (Terminated)')" ""
# run.sh shows the ready account before the program starts, set apart, and keeps the
# configure step's chatter off the console.
run_script="$1/run.sh"
ready_line="$(grep -n 'set_apart "Ready account' "$run_script" | cut -d: -f1)"
start_line="$(grep -n '^supervise unshare' "$run_script" | cut -d: -f1)"
if [[ -z "$ready_line" || -z "$start_line" ]] || ((ready_line > start_line)); then
  echo "run.sh does not set the ready account apart before the program starts"
  failed=1
fi
grep -q -- '--log-level=WARNING' "$run_script" || {
  echo "run.sh's configure step prints its status lines"
  failed=1
}
exit "$failed"
