# Shared by the scripts: the project root, parallelism, the packages of
# scripts/packages.txt and a build helper.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Parallel jobs of the builds and tests: JOBS, or every processor.
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# packages_of GROUP... ("all" for every group): the packages of these groups
# of scripts/packages.txt, each once. An unknown group is an error.
packages_of() {
  awk -v wanted=" $* " '
    { sub(/#.*/, "") }
    NF == 0 { next }
    $1 !~ /:$/ { print FILENAME ": line " NR ": not \"group: package ...\"" > "/dev/stderr"; bad = 1; exit }
    {
      group = substr($1, 1, length($1) - 1)
      known[group] = 1
      if (wanted != " all " && index(wanted, " " group " ") == 0) next
      for (i = 2; i <= NF; i++) if (!seen[$i]++) print $i
    }
    END {
      if (bad) exit 1
      n = split(wanted, asked, " ")
      for (i = 1; i <= n; i++)
        if (asked[i] != "all" && !(asked[i] in known)) {
          print FILENAME ": no group " asked[i] > "/dev/stderr"; bad = 1
        }
      exit bad
    }' "$root/scripts/packages.txt"
}

# need_packages GROUP...: installs the packages of these groups that are
# missing, as dpkg sees them, and says which; says nothing when none is.
# As root it runs apt-get (update once, then install), otherwise through
# sudo; without sudo it prints the command to run as root and exits.
# On a system without dpkg and apt-get it names the packages that the job
# needs (the configure step then says what it does not find) and goes on.
need_packages() {
  local wanted missing=() package log
  wanted=$(packages_of "$@") || exit 2
  if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    echo "Not a Debian system: cannot check the packages. This needs, by their Debian names:" \
      "${wanted//$'\n'/ }" >&2
    command -v cmake >/dev/null 2>&1 || { echo "cmake is missing: install CMake 3.20 or later" >&2; exit 1; }
    return 0
  fi
  for package in $wanted; do
    [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) == *" installed" ]] ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Missing Debian packages: ${missing[*]}" >&2
      echo "Install them as root, then run this again:" >&2
      echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  echo "Installing the missing Debian packages: ${missing[*]}" >&2
  log=$(mktemp "${TMPDIR:-/tmp}/kelvoro-apt.XXXXXX")
  if ! { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
         "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
       } >"$log" 2>&1 </dev/null; then
    cat "$log" >&2
    rm -f "$log"
    echo "Installing ${missing[*]} failed (apt-get's output above)" >&2
    exit 1
  fi
  rm -f "$log"
}

# set_generator DIR: generator=(-G Ninja) for a new build directory when
# ninja is installed (looked up then, as need_packages may just have
# installed it); empty for a configured one, which keeps its generator.
set_generator() {
  generator=()
  if [ ! -f "$1/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
  fi
}

# configure_and_build DIR [cmake options...]: CMake's output goes to
# DIR/configure.log; what the configure step leaves out, it says on
# standard error.
configure_and_build() {
  local dir=$1
  shift
  mkdir -p "$dir"
  set_generator "$dir"
  cmake -S "$root" -B "$dir" "${generator[@]}" "$@" >"$dir/configure.log"
  grep -e '^-- Not found: .*; left out: ' "$dir/configure.log" | sed 's/^-- //' >&2 || true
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
  set_generator "$dir/build"
  cmake -S /usr/src/googletest -B "$dir/build" "${generator[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$dir/install" >/dev/null
  cmake --build "$dir/build" -j "$jobs" >/dev/null
  cmake --install "$dir/build" >/dev/null
}
