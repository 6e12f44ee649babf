#!/bin/sh
# Times `vespunar-cli test` on a ~100 MB Deflate archive made with Python's zipfile (text-like
# and binary-like members, bench/deflate_make_archive.py) beside `7zz t -mmt1` and beside a
# Python zipfile read of every member, in one paired run: hyperfine alternates the three in
# short rounds so that all see the same machine load; the ratios ours/7zz and ours/python are
# taken per round and then as the median of the rounds.
#
#   bench/deflate.sh [BUILD_DIR] [MEGABYTES] [ROUNDS]
#
# BUILD_DIR (default build-bench, configured as Release if missing) must be a native tree.
set -eu

. "$(dirname "$0")/peer_run.sh"
peer_setup deflate 100 vespunar-cli "hyperfine 7zz python3" "$@"

archive=$work/deflate_${megabytes}mb.zip
[ -f "$archive" ] || python3 "$repo/bench/deflate_make_archive.py" "$archive" "$megabytes"
members=$(python3 -c 'import zipfile,sys; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))' "$archive")
reader="import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); [z.read(n) for n in z.namelist()]"

# All three must accept the archive before their times mean anything.
"$cli" test "$archive" >"$work/ours.txt" || { cat "$work/ours.txt"; exit 1; }
7zz t -mmt1 "$archive" >"$work/7zz.txt" || { cat "$work/7zz.txt"; exit 1; }
python3 -c "$reader" "$archive" || exit 1
[ "$(grep -c ' OK$' "$work/ours.txt")" -eq "$members" ] || { cat "$work/ours.txt"; exit 1; }

i=1
while [ "$i" -le "$rounds" ]; do
    hyperfine --style none --warmup 1 --runs 3 --export-json "$work/round_$i.json" \
        -n ours "'$cli' test '$archive'" \
        -n 7zz "7zz t -mmt1 '$archive'" \
        -n python "python3 -c '$reader' '$archive'" >/dev/null
    i=$((i + 1))
done

python3 - "$work" "$rounds" "$archive" <<'PY'
import json, os, statistics, sys
work, rounds, archive = sys.argv[1], int(sys.argv[2]), sys.argv[3]
times = {"ours": [], "7zz": [], "python": []}
ratios = {"7zz": [], "python": []}
for i in range(1, rounds + 1):
    with open(os.path.join(work, f"round_{i}.json")) as f:
        results = {r["command"]: r for r in json.load(f)["results"]}
    for name in times:
        times[name] += results[name]["times"]
    ours = statistics.median(results["ours"]["times"])
    for peer in ratios:
        ratios[peer].append(ours / statistics.median(results[peer]["times"]))
size = os.path.getsize(archive)
print(f"archive {archive}: {size / 1e6:.1f} MB compressed")
print(f"vespunar-cli test : median {statistics.median(times['ours']) * 1000:7.1f} ms")
print(f"7zz t -mmt1       : median {statistics.median(times['7zz']) * 1000:7.1f} ms")
print(f"python zipfile    : median {statistics.median(times['python']) * 1000:7.1f} ms")
for peer, label in (("7zz", "ours/7zz   "), ("python", "ours/python")):
    r = ratios[peer]
    print(f"{label}       : {statistics.median(r):.3f} (median of {rounds} rounds; "
          f"range {min(r):.3f} .. {max(r):.3f})")
PY
