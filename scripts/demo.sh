#!/usr/bin/env bash
# Builds the programs and runs each on a sample: compress, restore, compare,
# and show the sizes and the cycles each coding pass took.
set -euo pipefail
source "$(dirname "$0")/common.sh"

build="$root/build/release"
configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DKELVORO_TESTS=OFF >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A deterministic English-like sample of about 750 KiB.
words=(the of and to in is that it for was on are as with his they at be this from
  have or by one had not but what all were when we there can an your which their said
  if do will each about how up out them then she many some so these would other into
  has more her two like him see time could no make than first been its who now people)
awk -v n=${#words[@]} -v list="${words[*]}" 'BEGIN {
  split(list, w, " "); srand(1); line = ""
  for (i = 0; i < 190000; i++) {
    line = line w[int(rand() * rand() * n) + 1] " "
    if (length(line) > 70) { print line; line = "" }
  }
}' > "$work/sample.txt"
size=$(stat -c %s "$work/sample.txt")

printf '%-18s %10s %12s %8s %18s %18s\n' program source compressed bits/B encode_cycles decode_cycles
for exe in "$build"/bin/*; do
  name=$(basename "$exe")
  cd "$work"
  enc=$("$exe" /t sample.txt sample.ari | sed -n 's/^dTSC=//p')
  dec=$("$exe" d /t sample.ari sample.out | sed -n 's/^dTSC=//p')
  cmp -s sample.txt sample.out || { echo "$name: restored file differs" >&2; exit 1; }
  packed=$(stat -c %s sample.ari)
  printf '%-18s %10d %12d %8.3f %18d %18d\n' "$name" "$size" "$packed" \
    "$(awk -v p="$packed" -v s="$size" 'BEGIN { print 8 * p / s }')" "$((16#$enc))" "$((16#$dec))"
done
