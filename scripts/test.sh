#!/usr/bin/env bash
# Builds and runs every test, twice: an optimised g++ build with assertions
# live, and a clang++ build under AddressSanitizer and UndefinedBehaviorSanitizer,
# which also runs every fuzz target for a short fixed number of executions.
# Both compile with -Wall -Wextra -Werror. The `large` tests (sources of 2 and
# 4 GiB) run in the optimised build only: under the sanitizers they would take
# several times as long for the same code paths.
set -euo pipefail
source "$(dirname "$0")/common.sh"

# run_suite DIR CTEST_OPTIONS [cmake options...]
run_suite() {
  local dir=$1 ctest_options=$2
  shift 2
  echo "== $dir"
  configure_and_build "$dir" -DKELVORO_WERROR=ON "$@"
  # shellcheck disable=SC2086
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure $ctest_options
}

run_suite "$root/build/test-gcc" "" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
  -DKELVORO_ASSERTIONS=ON
run_suite "$root/build/test-sanitize" "-LE large" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORO_SANITIZE=ON -DKELVORO_FUZZ=ON
