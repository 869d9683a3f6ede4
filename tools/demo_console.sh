# What the demonstration's console shows of its backend (sourced by run.sh): by default
# only the mailed codes, each set apart between two rules so that it stands out; with
# verbose=1 every line the backend prints (one per request). backend.log keeps them all.

# Prints its arguments as one line between two rules.
set_apart() {
  local rule="========================================================================"
  printf '%s\n%s\n%s\n' "$rule" "$*" "$rule"
}

# Reads the backend's lines on standard input and prints what the console shows.
# Usage: backend_console <verbose: 0 or 1>
backend_console() {
  local verbose="$1" line
  while IFS= read -r line; do
    if [[ "$line" == "MAIL to "* ]]; then
      set_apart "$line"
    elif [[ "$verbose" == 1 ]]; then
      printf '%s\n' "$line"
    fi
  done
}
