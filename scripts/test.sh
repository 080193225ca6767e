#!/usr/bin/env bash
# Installs what it needs that is missing (every group of scripts/packages.txt
# but memory), checks how the scripts install packages (check_setup.sh), then
# builds and runs every test, in four builds: an optimised g++ build with
# assertions live, the same with cld-a's arithmetic forced into software
# (KELVORO_PORTABLE_EXT80), a clang++ build under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a g++ cross build for 64-bit ARM (aarch64),
# where cld-a computes in software too, whose tests run under user-mode
# emulation (qemu-user, which also runs the programs that the tests start;
# the tests of kelvoro-compare, which starts programs itself, are skipped
# there unless the kernel runs aarch64 executables through binfmt_misc).
# All compile with -Wall -Wextra -Werror. The sanitizer build also runs every
# fuzz target for a short fixed number of executions. The `large` tests
# (sources of 2 and 4 GiB) run in the first build only: elsewhere they would
# take several times as long for the same code paths.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_packages build chart reference tests sanitize aarch64 benchmark
"$root/scripts/check_setup.sh"

# run_suite DIR CTEST_OPTIONS [cmake options...]
run_suite() {
  local dir=$1 ctest_options=$2
  shift 2
  echo "== $dir"
  configure_and_build "$dir" -DKELVORO_WERROR=ON "$@"
  # shellcheck disable=SC2086
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error $ctest_options
}

run_suite "$root/build/test-gcc" "" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
  -DKELVORO_ASSERTIONS=ON
run_suite "$root/build/test-portable" "-LE large" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
  -DKELVORO_ASSERTIONS=ON -DKELVORO_PORTABLE_EXT80=ON
run_suite "$root/build/test-sanitize" "-LE large" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORO_SANITIZE=ON -DKELVORO_FUZZ=ON

if have_aarch64_cross; then
  build_aarch64_gtest "$root/build/aarch64-gtest"
  echo "(aarch64: the tests start the programs through qemu-aarch64; kelvoro-compare starts" \
    "them itself, so its tests are skipped unless binfmt_misc runs aarch64 executables)"
  run_suite "$root/build/test-aarch64" "-LE large" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    -DGTest_DIR="$root/build/aarch64-gtest/install/lib/cmake/GTest" \
    -DCMAKE_BUILD_TYPE=Release -DKELVORO_ASSERTIONS=ON -DKELVORO_BENCH=OFF
elif [ -n "${CI:-}" ]; then
  echo "aarch64 cross compiler or qemu-aarch64 missing" >&2
  exit 1
else
  echo "== aarch64 cross build skipped: needs g++-aarch64-linux-gnu, libc6-dev-arm64-cross," \
    "qemu-user and googletest (see README)"
fi
