#!/usr/bin/env bash
# What cld-a's software extended precision costs: builds o0c_vs4-cld-a twice,
# with the x87 unit and with KELVORO_PORTABLE_EXT80, checks that both write
# the same file, and prints the counter ticks per byte of the coding pass
# (the best of nine runs each way) on two files of kelvoro-compare's built-in
# sample set: the English-like text and the uniform random bytes. On x86 the
# ticks are processor cycles.
set -euo pipefail
source "$(dirname "$0")/common.sh"

x87="$root/build/cost-x87"
soft="$root/build/cost-portable"
configure_and_build "$x87" -DCMAKE_BUILD_TYPE=Release -DKELVORO_TESTS=OFF >/dev/null
configure_and_build "$soft" -DCMAKE_BUILD_TYPE=Release -DKELVORO_TESTS=OFF \
  -DKELVORO_PORTABLE_EXT80=ON >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$x87/bin/kelvoro-compare" --write-samples .

# best EXE ARGS...: the smallest count of nine runs, in decimal.
best() {
  local min="" t
  for _ in 1 2 3 4 5 6 7 8 9; do
    t=$(("16#$("$@" | sed -n 's/^dTSC=//p')"))
    if [ -z "$min" ] || [ "$t" -lt "$min" ]; then min=$t; fi
  done
  echo "$min"
}

per_byte() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.1f", t / n }'; }

printf '%-10s %10s %12s %12s %12s %12s\n' input bytes x87_enc soft_enc x87_dec soft_dec
for f in text.txt random.bin; do
  size=$(stat -c %s "$f")
  enc=() dec=()
  for b in "$x87" "$soft"; do
    exe="$b/bin/o0c_vs4-cld-a"
    enc+=("$(per_byte "$(best "$exe" /t "$f" "$f.$(basename "$b")")" "$size")")
    dec+=("$(per_byte "$(best "$exe" d /t "$f.$(basename "$b")" "$f.out")" "$size")")
    cmp -s "$f" "$f.out" || { echo "$f: not restored" >&2; exit 1; }
  done
  cmp -s "$f.cost-x87" "$f.cost-portable" || { echo "$f: the two builds differ" >&2; exit 1; }
  printf '%-10s %10d %12s %12s %12s %12s\n' "$f" "$size" "${enc[0]}" "${enc[1]}" "${dec[0]}" "${dec[1]}"
done
