# Shared by the scripts: the project root, parallelism and a build helper.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

# configure_and_build DIR [cmake options...]
configure_and_build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" "${generator[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# True when the aarch64 cross compiler, its C library, the emulator and the
# GoogleTest sources are all installed.
have_aarch64_cross() {
  command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 &&
    command -v qemu-aarch64 >/dev/null 2>&1 &&
    [ -f /usr/aarch64-linux-gnu/include/stdio.h ] &&
    [ -f /usr/src/googletest/CMakeLists.txt ]
}

# build_aarch64_gtest DIR: GoogleTest from Debian's sources, cross-compiled
# for aarch64 and installed under DIR/install (once; later runs reuse it).
build_aarch64_gtest() {
  local dir=$1
  [ -f "$dir/install/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  cmake -S /usr/src/googletest -B "$dir/build" "${generator[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$dir/install" >/dev/null
  cmake --build "$dir/build" -j "$jobs" >/dev/null
  cmake --install "$dir/build" >/dev/null
}
