#!/usr/bin/env bash
# Runs one test executable's filter many times, several copies at once, under load, and
# reports every failed run with its output. For the roads whose faults show once in a
# hundred runs: a run here is a fresh process, as under ctest.
#
# Usage: tools/stress.sh [-e] [-n RUNS] [-j COPIES] [-l LOAD] [-b BUILD_DIR] [-t SECONDS] EXECUTABLE FILTER
#   EXECUTABLE  a path, or a test executable's name looked up under BUILD_DIR (default build)
#   FILTER      a --gtest_filter pattern, for example 'OmbrelFlatRoad.*'
#   -e          each test the filter selects runs alone, RUNS times, as ctest runs it;
#               the summary gives every test's count of passed and failed runs
#   -n RUNS     how many runs in all, or per test with -e (default 200)
#   -j COPIES   how many run at once (default the number of processors)
#   -l LOAD     busy processes are added until COPIES + busy reaches LOAD (default 8)
#   -t SECONDS  a run still going after this long counts as failed (hung) (default 600)
# Logs of failed runs stay in a folder that the summary names. Exits 1 when any run failed.
set -euo pipefail

runs=200
copies=$(nproc)
load=8
build_dir=build
limit=600
each=0
while getopts "en:j:l:b:t:" opt; do
  case "$opt" in
    e) each=1 ;;
    n) runs=$OPTARG ;;
    j) copies=$OPTARG ;;
    l) load=$OPTARG ;;
    b) build_dir=$OPTARG ;;
    t) limit=$OPTARG ;;
    *) sed -n '2,15p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -ne 2 ]; then
  sed -n '2,15p' "$0" >&2
  exit 2
fi
exe=$1
filter=$2
cd "$(dirname "$0")/.."
if [ ! -x "$exe" ]; then
  found=$(find "$build_dir" -type f -name "$exe" -perm -u+x 2>/dev/null | head -n 1)
  if [ -z "$found" ]; then
    echo "stress: no executable '$exe' under $build_dir" >&2
    exit 2
  fi
  exe=$found
fi
exe=$(realpath "$exe")
# The selected tests' full names: suite lines end with '.', test lines are indented
# (a parameterised test's line carries a comment after its name).
tests=$("$exe" --gtest_list_tests --gtest_filter="$filter" |
  awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
listed=$(printf '%s' "$tests" | grep -c . || true)
if [ "$listed" -eq 0 ]; then
  echo "stress: the filter '$filter' selects no test of $exe" >&2
  exit 2
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
logs=$(mktemp -d "${TMPDIR:-/tmp}/stress.XXXXXX")
busy_pids=()
stop_busy() {
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_busy EXIT
busy=$((load - copies))
for ((i = 0; i < busy; i++)); do
  (while :; do :; done) &
  busy_pids+=($!)
done

# One job per line: "<run number> <filter of the run>".
jobs=$(mktemp "${TMPDIR:-/tmp}/stress-jobs.XXXXXX")
if [ "$each" -eq 1 ]; then
  n=0
  while read -r name; do
    for ((i = 0; i < runs; i++)); do
      n=$((n + 1))
      echo "$n $name"
    done
  done <<<"$tests" >"$jobs"
  echo "stress: $runs runs of each of $listed tests of $filter from $(basename "$exe"), alone, $copies at once, load $((copies > load ? copies : load))"
else
  for ((i = 1; i <= runs; i++)); do echo "$i $filter"; done >"$jobs"
  echo "stress: $runs runs of $filter ($listed tests) from $(basename "$exe"), $copies at once, load $((copies > load ? copies : load))"
fi
start=$(date +%s)
# Each run writes its log and, when it failed, a marker naming its filter; xargs keeps
# COPIES going.
xargs -P "$copies" -L 1 bash -c '
  cd "$(dirname "$1")"
  if ! timeout -k 10 "$4" "$1" --gtest_filter="$6" >"$3/run-$5.log" 2>&1; then
    echo "$6" >"$3/failed-$5"
  else
    rm -f "$3/run-$5.log"
  fi' _ "$exe" "$filter" "$logs" "$limit" <"$jobs"
elapsed=$(($(date +%s) - start))
total=$(wc -l <"$jobs")

failed=$(find "$logs" -name 'failed-*' | wc -l)
for marker in $(find "$logs" -name 'failed-*' | sort -V); do
  n=${marker##*failed-}
  echo "---- run $n ($(cat "$marker")) failed; last lines of $logs/run-$n.log:"
  tail -n 30 "$logs/run-$n.log"
done
if [ "$each" -eq 1 ]; then
  while read -r name; do
    bad=$(cat "$logs"/failed-* 2>/dev/null | grep -cxF "$name" || true)
    echo "stress: $name: $((runs - bad)) passed, $bad failed"
  done <<<"$tests"
fi
rm -f "$jobs"
[ "$failed" -eq 0 ] && rm -rf "$logs"
echo "stress: ${elapsed}s"
echo "stress: $((total - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
