#!/usr/bin/env bash
# Every path a page names in backticks under one of the tree's top folders exists: a name
# with "*" matches at least one file, "<area>" or "…" stands for any one name.
# Usage: doc_paths_test.sh <source folder> <page>...
set -euo pipefail
cd "$1"
shift
shopt -s nullglob
missing=0
for page in "$@"; do
  while IFS= read -r name; do
    pattern="${name%/}"
    # Placeholders stand for one name each.
    pattern="$(sed -E 's/<[^>]+>/*/g; s/…/*/g' <<< "$pattern")"
    matches=($pattern)
    if ((${#matches[@]} == 0)); then
      echo "$page names \`$name\`, which is not in the tree"
      missing=1
    fi
  done < <(grep -o '`[^` ]*`' "$page" | tr -d '`' | grep -E '^(app|sdk|host|tests|tools|cmake|docs|assets|bench|my_logger)/' | sort -u)
done
exit "$missing"
