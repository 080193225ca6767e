#!/usr/bin/env bash
# Builds and runs every test, twice: an optimised g++ build with assertions
# live, and a clang++ build under AddressSanitizer and UndefinedBehaviorSanitizer,
# which also runs every fuzz target for a short fixed number of executions.
# Both compile with -Wall -Wextra -Werror.
set -euo pipefail
source "$(dirname "$0")/common.sh"

run_suite() {
  local dir=$1
  shift
  echo "== $dir"
  configure_and_build "$dir" -DKELVORO_WERROR=ON "$@"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

run_suite "$root/build/test-gcc" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
  -DKELVORO_ASSERTIONS=ON
run_suite "$root/build/test-sanitize" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORO_SANITIZE=ON -DKELVORO_FUZZ=ON
