#!/bin/sh
# Times `vespunar-cli test` beside `7zz t -mmt1` on one large Implode archive made by our test
# encoder (one member per variant, tens of MB of mixed data), in one paired run: hyperfine
# alternates the two in short rounds so that both see the same machine load, and the ratio
# ours/7zz is taken per round and then as the median of the rounds.
#
#   bench/implode.sh [BUILD_DIR] [MEGABYTES] [ROUNDS]
#
# BUILD_DIR (default build-bench, configured as Release if missing) must be a native tree.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-bench}
megabytes=${2:-40}
rounds=${3:-8}
work=${TMPDIR:-/tmp}/vespunar_implode_bench
mkdir -p "$work"

command -v hyperfine >/dev/null || { echo "implode.sh: hyperfine is needed" >&2; exit 1; }
command -v 7zz >/dev/null || { echo "implode.sh: 7zz is needed" >&2; exit 1; }

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target implode_make_archive vespunar-cli -j8 >/dev/null

cli=$(find "$build" -name vespunar-cli -type f -perm -u+x | head -n 1)
[ -n "$cli" ] || { echo "implode.sh: vespunar-cli was not built" >&2; exit 1; }

archive=$work/implode_${megabytes}mb.zip
[ -f "$archive" ] || "$build/bench/implode_make_archive" "$archive" "$megabytes"

# Both must accept the archive before their times mean anything.
"$cli" test "$archive" >"$work/ours.txt" || { cat "$work/ours.txt"; exit 1; }
7zz t -mmt1 "$archive" >"$work/7zz.txt" || { cat "$work/7zz.txt"; exit 1; }
[ "$(grep -c ' OK$' "$work/ours.txt")" -eq 4 ] || { cat "$work/ours.txt"; exit 1; }

i=1
while [ "$i" -le "$rounds" ]; do
    hyperfine --style none --warmup 1 --runs 3 --export-json "$work/round_$i.json" \
        -n ours "'$cli' test '$archive'" \
        -n 7zz "7zz t -mmt1 '$archive'" >/dev/null
    i=$((i + 1))
done

python3 - "$work" "$rounds" "$archive" <<'EOF'
import json, os, statistics, sys
work, rounds, archive = sys.argv[1], int(sys.argv[2]), sys.argv[3]
ours, theirs, ratios = [], [], []
for i in range(1, rounds + 1):
    with open(os.path.join(work, f"round_{i}.json")) as f:
        results = {r["command"]: r for r in json.load(f)["results"]}
    o, t = statistics.median(results["ours"]["times"]), statistics.median(results["7zz"]["times"])
    ours += results["ours"]["times"]
    theirs += results["7zz"]["times"]
    ratios.append(o / t)
size = os.path.getsize(archive)
print(f"archive {archive}: {size / 1e6:.1f} MB compressed")
print(f"vespunar-cli test : median {statistics.median(ours) * 1000:7.1f} ms")
print(f"7zz t -mmt1       : median {statistics.median(theirs) * 1000:7.1f} ms")
print(f"ours/7zz          : {statistics.median(ratios):.3f} (median of {rounds} rounds; "
      f"range {min(ratios):.3f} .. {max(ratios):.3f})")
EOF
