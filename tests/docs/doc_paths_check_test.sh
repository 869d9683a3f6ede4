#!/usr/bin/env bash
# The page check itself: a page naming a missing path fails, plain or with a wildcard or a
# placeholder; a page naming only paths that exist passes.
# Usage: doc_paths_check_test.sh <doc_paths_test.sh>
set -uo pipefail
check="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/app/screens" "$tree/docs"
touch "$tree/app/screens/start.cpp" "$tree/app/screens/start.h"
failed=0
# expected exit (0 passes, 1 refuses) | what the page names
while IFS='|' read -r expected names; do
  printf 'Some text naming %s.\n' "$names" > "$tree/docs/page.md"
  bash "$check" "$tree" docs/page.md > /dev/null
  got=$?
  if ((got != expected)); then
    echo "a page naming $names: exit $got, expected $expected"
    failed=1
  fi
done <<'CASES'
0|`app/screens/start.cpp`
0|`app/screens/` and `app/screens/*.h`
0|`app/<area>/start.h`
0|`app/screens/start.{cpp,h}`
1|`app/screens/missing.cpp`
1|`app/screens/start.cpp` and `app/missing/`
1|`app/screens/*.qml`
1|`app/<area>/missing.h`
1|`app/{screens,missing}/start.cpp`
CASES
exit "$failed"
