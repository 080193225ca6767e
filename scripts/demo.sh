#!/usr/bin/env bash
# Builds the suite, then compares every program on the built-in sample set:
# prints the table and writes the chart to build/kelvoro-compare.svg.
# Arguments are passed on to kelvoro-compare (e.g. files or directories of
# your own, --runs N, --csv FILE).
set -euo pipefail
source "$(dirname "$0")/common.sh"

build="$root/build/release"
configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DKELVORO_TESTS=OFF >/dev/null
exec "$build/bin/kelvoro-compare" --chart "$root/build/kelvoro-compare.svg" "$@"
