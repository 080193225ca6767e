#!/usr/bin/env bash
# Builds the suite optimised for this machine and runs the benchmark of every
# coding loop, pinned to one core; arguments go to the benchmark
# (--rounds=R, --reps=N, --size=MiB, --benchmark_filter=REGEX, ...).
set -euo pipefail
source "$(dirname "$0")/common.sh"

build="$root/build/bench"
configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DKELVORO_TESTS=OFF -DKELVORO_BENCH=ON >/dev/null
if [ ! -x "$build/bin/kelvoro_bench" ]; then
  echo "kelvoro_bench was not built: it needs Google Benchmark (Debian: libbenchmark-dev)" >&2
  exit 1
fi
pin=()
command -v taskset >/dev/null 2>&1 && pin=(taskset -c "$((jobs - 1))")
"${pin[@]}" "$build/bin/kelvoro_bench" "$@"
