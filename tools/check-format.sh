#!/usr/bin/env bash
# Checks that C++ sources follow .clang-format.
#   tools/check-format.sh            the sources a change touches: those changed since the
#                                    upstream branch (or, on it, by the last commit), plus
#                                    uncommitted and new ones
#   tools/check-format.sh --all      every source of the tree
#   tools/check-format.sh FILE...    the files given
# Prints each file that differs and how to mend it; exits 1 when one does.
set -euo pipefail
cd "$(dirname "$0")/.."

is_source() { [[ "$1" =~ \.(h|cpp)$ ]] && [ -f "$1" ]; }

changed_files() {
  local base=""
  if upstream=$(git rev-parse --abbrev-ref --symbolic-full-name '@{upstream}' 2>/dev/null); then
    base=$(git merge-base HEAD "$upstream" 2>/dev/null || true)
  fi
  if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
    base=$(git rev-parse -q --verify HEAD~1 || true)
  fi
  {
    if [ -n "$base" ]; then git diff --name-only --diff-filter=d "$base" HEAD; fi
    git diff --name-only --diff-filter=d HEAD
    git ls-files --others --exclude-standard
  } | sort -u
}

files=()
if [ "${1:-}" = "--all" ]; then
  mapfile -t candidates < <(git ls-files '*.h' '*.cpp')
elif [ $# -gt 0 ]; then
  candidates=("$@")
elif git rev-parse -q --verify HEAD >/dev/null 2>&1; then
  mapfile -t candidates < <(changed_files)
else
  candidates=()
fi
for f in "${candidates[@]}"; do
  if is_source "$f"; then files+=("$f"); fi
done
if [ ${#files[@]} -eq 0 ]; then
  exit 0
fi
if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (tools/install-deps.sh installs it)" >&2
  exit 1
fi

# A dry run warns at every misformatted line of every file (with -Werror it would stop at
# a batch's first file); a file is listed once.
status=0
output=$(printf '%s\0' "${files[@]}" | xargs -0 -n 40 -P "$(nproc)" clang-format --dry-run 2>&1) || status=$?
if [ $status -ne 0 ]; then
  echo "$output" >&2
  echo "check-format: clang-format failed" >&2
  exit 1
fi
report=$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: .*\[-Wclang-format-violations\]$/\1/p' <<<"$output" | sort -u)
if [ -z "$report" ]; then
  exit 0
fi
echo "These files do not follow .clang-format:" >&2
printf '  %s\n' $report >&2
echo "Mend them with: clang-format -i <file>..." >&2
exit 1
