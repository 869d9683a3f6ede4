#!/usr/bin/env bash
# A change of an English text compiles only the English table: in the build's dependency
# record, no object but the table's own reads messages_en_us.inc. (The accessor `S` is
# made from the keys alone.)
# Usage: text_edit_rebuild_test.sh <build folder>
set -euo pipefail
build_dir="$1"
if [[ ! -f "$build_dir/build.ninja" ]]; then
  echo "not a Ninja build folder: $build_dir"
  exit 1
fi
record="$(ninja -C "$build_dir" -t deps 2> /dev/null)"
readers="$(awk '/^[^ ].*: #deps/ {object = $1} /messages_en_us\.inc$/ {print object}' <<< "$record" | sort -u |
  grep -v '/generated/messages_en_us\.cpp\.o:$' || true)"
# The table's own object must be among the recorded ones, or the record is not there yet.
grep -q 'generated/messages_en_us\.cpp\.o: #deps' <<< "$record" || {
  echo "the build folder has no dependency record of the English table; build the app first"
  exit 1
}
if [[ -n "$readers" ]]; then
  echo "objects besides the English table read its texts, so a text change compiles them again:"
  echo "$readers"
  exit 1
fi
