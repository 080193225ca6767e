#!/usr/bin/env bash
# Builds the fuzz targets (clang++, libFuzzer, ASan + UBSan) and runs each for
# a given time or number of executions, several at once. The corpus of every
# target is kept in build/fuzz/corpus/ and grows from run to run; an input
# that makes a target fail lands in build/fuzz/findings/TARGET/.
#
# Usage: scripts/fuzz.sh [-t SECONDS | -n RUNS] [-j PARALLEL] [PATTERN]
#   -t SECONDS  run each target this long (default 60)
#   -n RUNS     run each target for this many executions instead
#   -j PARALLEL targets run at once (default: the number of processors)
#   PATTERN     only the targets whose name contains it (e.g. vs4-cld-a)
set -euo pipefail
source "$(dirname "$0")/common.sh"

limit=(-max_total_time=60)
parallel=$jobs
while getopts "t:n:j:" opt; do
  case $opt in
    t) limit=(-max_total_time="$OPTARG") ;;
    n) limit=(-runs="$OPTARG") ;;
    j) parallel=$OPTARG ;;
    *) sed -n '2,13p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
pattern=${1:-}

need_packages build sanitize
build="$root/build/fuzz"
configure_and_build "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVORO_FUZZ=ON -DKELVORO_TESTS=OFF >/dev/null
fuzz="$build/fuzz"  # the targets, their seeds and list
mkdir -p "$build/logs"

run_target() {
  local target=$1 max_len=$2
  local corpus="$build/corpus/$target" findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  if "$fuzz/$target" "${limit[@]}" -max_len="$max_len" -timeout=60 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" "$fuzz/seeds/$target" \
      >"$build/logs/$target.log" 2>&1; then
    echo "$target ok"
  else
    echo "$target FAILED"
  fi
}

while read -r target max_len; do
  [[ $target == *"$pattern"* ]] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_target "$target" "$max_len" >"$build/logs/$target.result" &
done <"$fuzz/targets.txt"
wait

status=0
printf '%-30s %12s %8s  %s\n' target executions seconds result
while read -r target _; do
  [[ $target == *"$pattern"* ]] || continue
  log="$build/logs/$target.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  result=$(cut -d' ' -f2 "$build/logs/$target.result")
  if [ "$result" != ok ]; then
    status=1
    result="FAILED, see $log and $build/findings/$target/"
  fi
  printf '%-30s %12s %8s  %s\n' "$target" "${runs:-?}" "${secs:-?}" "$result"
done <"$fuzz/targets.txt"
exit $status
