# Sourced by the peer benchmark scripts (bench/deflate.sh, bench/implode.sh, bench/shrink.sh).
# Messages name the calling script, so each reads as if it were all its own.
#
#   peer_setup NAME DEFAULT_MEGABYTES "TARGETS" "PROGRAMS" [BUILD_DIR] [MEGABYTES] [ROUNDS]
#
# checks that every one of PROGRAMS is on the PATH, builds TARGETS in BUILD_DIR (default
# build-bench, configured as Release if missing) and sets repo, build, megabytes, rounds (default
# 8), work (the script's own folder under TMPDIR) and cli (the vespunar-cli built).
peer_setup() {
    name=$1
    default_megabytes=$2
    targets=$3
    programs=$4
    shift 4
    me=$(basename "$0")
    repo=$(cd "$(dirname "$0")/.." && pwd)
    build=${1:-$repo/build-bench}
    megabytes=${2:-$default_megabytes}
    rounds=${3:-8}
    work=${TMPDIR:-/tmp}/vespunar_${name}_bench
    mkdir -p "$work"

    for program in $programs; do
        command -v "$program" >/dev/null || { echo "$me: $program is needed" >&2; exit 1; }
    done

    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    # shellcheck disable=SC2086 # one word per target
    cmake --build "$build" --target $targets -j8 >/dev/null

    cli=$(find "$build" -name vespunar-cli -type f -perm -u+x | head -n 1)
    [ -n "$cli" ] || { echo "$me: vespunar-cli was not built" >&2; exit 1; }
}

#   encoder_peer_run METHOD MEMBERS [BUILD_DIR] [MEGABYTES] [ROUNDS]
#
# For an archive of our test encoder's: builds METHOD_make_archive, makes or reuses the archive
# of MEGABYTES (default 40), checks that both programs accept it and that ours tests MEMBERS
# members OK, then times `vespunar-cli test` beside `7zz t -mmt1` in ROUNDS hyperfine rounds and
# prints the medians and the ratio.
encoder_peer_run() {
    method=$1
    members=$2
    shift 2
    peer_setup "$method" 40 "${method}_make_archive vespunar-cli" "hyperfine 7zz" "$@"

    archive=$work/${method}_${megabytes}mb.zip
    [ -f "$archive" ] || "$build/bench/${method}_make_archive" "$archive" "$megabytes"

    # Both must accept the archive before their times mean anything.
    "$cli" test "$archive" >"$work/ours.txt" || { cat "$work/ours.txt"; exit 1; }
    7zz t -mmt1 "$archive" >"$work/7zz.txt" || { cat "$work/7zz.txt"; exit 1; }
    [ "$(grep -c ' OK$' "$work/ours.txt")" -eq "$members" ] || { cat "$work/ours.txt"; exit 1; }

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
}
