#!/usr/bin/env bash
# Builds the suite optimised for this machine and runs the benchmark of every
# coding loop, pinned to one core; arguments go to the benchmark
# (--rounds=R, --reps=N, --size=MiB, --benchmark_filter=REGEX, ...).
#
#   scripts/bench.sh [--against=REV] [--turns=T] [benchmark arguments...]
#
# The benchmark runs on the last processor, or on BENCH_CPU when it is set
# (several benchmarks at once on one machine each take a processor of
# their own).
#
# With --against=REV the commit REV is built beside the work tree (from
# `git archive`, in build/bench-REV) and both benchmarks run in turns, T
# times each (default 3), alternating, so that both meet the same load; the
# last table gives every figure of both as the minimum over all their turns.
set -euo pipefail
source "$(dirname "$0")/common.sh"

against=""
turns=3
args=()
for a in "$@"; do
  case "$a" in
    --against=*) against=${a#--against=} ;;
    --turns=*) turns=${a#--turns=} ;;
    *) args+=("$a") ;;
  esac
done

build_bench() {  # build_bench SOURCE_DIR BUILD_DIR
  cmake -S "$1" -B "$2" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DKELVORO_TESTS=OFF \
    -DKELVORO_BENCH=ON >/dev/null
  cmake --build "$2" -j "$jobs" --target kelvoro_bench >/dev/null
  if [ ! -x "$2/bin/kelvoro_bench" ]; then
    echo "kelvoro_bench was not built: it needs Google Benchmark (Debian: libbenchmark-dev)" >&2
    exit 1
  fi
}

build="$root/build/bench"
build_bench "$root" "$build"
pin=()
command -v taskset >/dev/null 2>&1 && pin=(taskset -c "${BENCH_CPU:-$((jobs - 1))}")
if [ -z "$against" ]; then
  "${pin[@]}" "$build/bin/kelvoro_bench" "${args[@]}"
  exit 0
fi

rev=$(git -C "$root" rev-parse --short "$against")
base="$root/build/bench-$rev"
if [ ! -d "$base/src" ]; then
  mkdir -p "$base/src"
  git -C "$root" archive "$rev" | tar -x -C "$base/src"
fi
build_bench "$base/src" "$base/build"
logs="$root/build/bench-against-$rev"
rm -rf "$logs" && mkdir -p "$logs"
for t in $(seq "$turns"); do
  "${pin[@]}" "$base/build/bin/kelvoro_bench" "${args[@]}" >"$logs/base.$t" 2>&1
  "${pin[@]}" "$build/bin/kelvoro_bench" "${args[@]}" >"$logs/tree.$t" 2>&1
done
grep -m1 '^processor:' "$logs/tree.1" || true
python3 - "$rev" "$logs" "$turns" <<'PY'
import re, sys
rev, logs, turns = sys.argv[1], sys.argv[2], int(sys.argv[3])
def table(path):
    cells, cols, floor = {}, [], None
    inside, rows, coders, prefix = False, 0, False, ''
    for line in open(path):
        m = re.match(r'floor kernel: ([\d.]+)', line)
        if m:
            floor = float(m.group(1))
        # The tables of cycles per byte: the coders alone (on the text, one
        # column per direction), the models alone, then the programs.
        if line.startswith('coders alone'):
            inside, rows, coders, prefix = True, 0, True, 'kernel '
            continue
        if line.startswith('cycles per byte') or line.startswith('models alone'):
            inside, rows, coders = True, 0, False
            prefix = 'model ' if line.startswith('models') else ''
            continue
        if inside and (line.startswith('| program') or line.startswith('| model')):
            cols = [c.strip() for c in line.strip().strip('|').split('|')][2:]
            continue
        if inside and line.startswith('| `'):
            rows += 1
            parts = [c.strip() for c in line.strip().strip('|').split('|')]
            parts[0] = prefix + parts[0]
            if coders:
                for d, v in zip(('encode', 'decode'), parts[1:]):
                    m = re.match(r'([\d.]+)', v)
                    cells[(parts[0], d, 'text')] = float(m.group(1)) if m else None
                continue
            for col, v in zip(cols, parts[2:]):
                m = re.match(r'([\d.]+)', v)
                cells[(parts[0], parts[1], col)] = float(m.group(1)) if m else None
        elif inside and rows and not line.strip():
            inside = False
    return cells, cols, floor
def merged(kind):
    best, cols, floors = {}, [], []
    for t in range(1, turns + 1):
        cells, c, f = table(f'{logs}/{kind}.{t}')
        cols = cols or c
        if f: floors.append(f)
        for k, v in cells.items():
            if v is not None:
                best[k] = min(best.get(k, v), v)
            else:
                best.setdefault(k, None)
    return best, cols, min(floors) if floors else None
base, cols, fb = merged('base')
tree, cols2, ft = merged('tree')
cols = cols or cols2
print(f'\nfloor kernel: {fb} ({rev}) and {ft} (tree) cycles/B')
print(f'\ncycles per byte, {rev} -> tree, minimum over {turns} turns of each\n')
print('| program | dir | ' + ' | '.join(cols) + ' |')
print('|---|---|' + '---|' * len(cols))
rows = []
for k in list(tree) + [k for k in base if k not in tree]:
    if (k[0], k[1]) not in rows: rows.append((k[0], k[1]))
for p, d in rows:
    out = []
    for c in cols:
        b, t = base.get((p, d, c)), tree.get((p, d, c))
        f = lambda x: '-' if x is None else f'{x:.1f}'
        out.append(f'{f(b)} -> {f(t)}' + (f' ({t / b:.2f})' if b and t else ''))
    print(f'| {p} | {d} | ' + ' | '.join(out) + ' |')
PY
