#!/bin/sh
# Times the decoder programs (deflate_bench, implode_bench, shrink_bench) of two builds pair by
# pair: in each round every benchmark of the first build, then of the second, so that both see
# the same machine load. Prints per benchmark the median of each build's times and the median
# of the per-round ratios (second / first; below 1: the second is faster).
#
#   bench/decoders.sh BEFORE_BUILD AFTER_BUILD [ROUNDS] [FILTER]
#
# Both folders must be native Release trees with the programs built (cmake --build DIR --target
# deflate_bench implode_bench shrink_bench). FILTER is a Google Benchmark regular expression.
set -eu
before=$1
after=$2
rounds=${3:-5}
filter=${4:-.}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
i=1
while [ "$i" -le "$rounds" ]; do
    for side in before after; do
        dir=$before
        [ "$side" = after ] && dir=$after
        for program in deflate_bench implode_bench shrink_bench; do
            "$dir/bench/$program" --benchmark_filter="$filter" --benchmark_format=csv 2>/dev/null |
                sed -n 's/^"\([^"]*\)",[0-9]*,\([0-9.e+]*\),.*/\1 \2/p' >>"$out/$side.$i"
        done
    done
    i=$((i + 1))
done
python3 - "$out" "$rounds" <<'PY'
import os, statistics, sys
out, rounds = sys.argv[1], int(sys.argv[2])
def load(side, i):
    with open(os.path.join(out, f"{side}.{i}")) as f:
        return dict((l.split()[0], float(l.split()[1])) for l in f if l.strip())
runs = [(load("before", i), load("after", i)) for i in range(1, rounds + 1)]
print(f"{'benchmark':34} {'before ms':>10} {'after ms':>10} {'after/before':>13}")
for name in runs[0][0]:
    b = [r[0][name] for r in runs if name in r[0] and name in r[1]]
    a = [r[1][name] for r in runs if name in r[0] and name in r[1]]
    ratios = [y / x for x, y in zip(b, a)]
    print(f"{name:34} {statistics.median(b):10.1f} {statistics.median(a):10.1f} "
          f"{statistics.median(ratios):13.3f}")
PY
