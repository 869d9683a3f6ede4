#!/usr/bin/env bash
# Every path a page names in backticks under one of the tree's top folders exists: a name
# with "*" matches at least one file, "<area>" or "…" stands for any one name, and each
# choice of a "{a,b}" list is there.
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
    # One "{a,b}" list: each choice is a name of its own.
    choices=("$pattern")
    if [[ "$pattern" =~ ^([^{]*)\{([^}]*)\}(.*)$ ]]; then
      choices=()
      IFS=',' read -ra parts <<< "${BASH_REMATCH[2]}"
      for part in "${parts[@]}"; do
        choices+=("${BASH_REMATCH[1]}${part}${BASH_REMATCH[3]}")
      done
    fi
    found=1
    for choice in "${choices[@]}"; do
      # Under nullglob a word without a wildcard stays as it is, so keep only what exists.
      exists=0
      for match in $choice; do
        if [[ -e "$match" ]]; then
          exists=1
          break
        fi
      done
      ((exists == 1)) || found=0
    done
    if ((found == 0)); then
      echo "$page names \`$name\`, which is not in the tree"
      missing=1
    fi
  done < <(grep -o '`[^` ]*`' "$page" | tr -d '`' | grep -E '^(app|sdk|host|tests|tools|cmake|docs|assets|bench|my_logger)/' | sort -u)
done
exit "$missing"
