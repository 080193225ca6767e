#!/usr/bin/env bash
# Measures the peak memory (resident set, from /usr/bin/time -v) of every
# program while encoding and decoding a sparse source of 2^31 + 17 bytes
# (zeros with a few bytes set), and prints one line per program: the sizes
# of the source (MiB) and of the compressed file (bytes), and the two peaks
# (MiB).
# Needs the Debian package `time`. Takes a few minutes.
set -euo pipefail
source "$(dirname "$0")/common.sh"

build="$root/build/release"
configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DKELVORO_TESTS=OFF >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

length=$(((1 << 31) + 17))
truncate -s "$length" big
for at in 0 1 123456789 $(((1 << 31) - 1)) $((1 << 31)) $((length - 1)); do
  printf '\x5A' | dd of=big bs=1 seek="$at" conv=notrunc status=none
done

peak() { sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$1" | awk '{ printf "%d", $1 / 1024 }'; }

printf '%-18s %12s %18s %12s %12s\n' program source_MiB compressed_bytes encode_MiB decode_MiB
# The programs of the build's table.
for name in $(sed -n 's/^KELVORO_PROGRAM("\([^"]*\)".*/\1/p' "$build/generated/kelvoro_programs.inc"); do
  exe="$build/bin/$name"
  /usr/bin/time -v -o enc.time "$exe" big big.ari >/dev/null
  /usr/bin/time -v -o dec.time "$exe" d big.ari back >/dev/null
  cmp -s big back || { echo "$name: restored file differs" >&2; exit 1; }
  rm -f back
  printf '%-18s %12d %18d %12s %12s\n' "$name" $((length >> 20)) "$(stat -c %s big.ari)" \
    "$(peak enc.time)" "$(peak dec.time)"
done
