#!/usr/bin/env bash
# Installs what it needs that is missing (the groups build, chart and
# reference of scripts/packages.txt), builds the suite, then compares every program on the built-in sample set:
# prints the table and writes the chart to build/kelvoro-compare.svg.
# Arguments are passed on to kelvoro-compare (e.g. files or directories of
# your own, --runs N, --csv FILE).
set -euo pipefail
source "$(dirname "$0")/common.sh"

need_packages build chart reference
build="$root/build/release"
configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DKELVORO_TESTS=OFF -DKELVORO_BENCH=OFF >/dev/null
exec "$build/bin/kelvoro-compare" --chart "$root/build/kelvoro-compare.svg" "$@"
