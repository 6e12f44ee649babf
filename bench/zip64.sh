#!/usr/bin/env bash
# Lists and tests a Zip64 archive of 100,000 members (more than the end record's 16-bit count
# holds; bench/zip64_make_archive.py): vespunar-cli beside `7zz`, `bsdtar` and Python's zipfile,
# in paired runs as bench/listing.sh and bench/many.sh do. The listing also runs on the
# 20,000-member archive of bench/listing.sh, and the time per member of both is printed.
#
#   bench/zip64.sh [BUILD_DIR] [MEMBERS] [ROUNDS]
set -eu

. "$(dirname "$0")/peer_run.sh"
peer_setup zip64 100000 vespunar-cli "hyperfine 7zz bsdtar python3" "$@"

archive=$work/zip64_${megabytes}.zip   # here the second argument counts members
small=$work/many_20000.zip
[ -f "$archive" ] || python3 "$repo/bench/zip64_make_archive.py" "$archive" "$megabytes"
[ -f "$small" ] || python3 "$repo/bench/listing_make_archive.py" "$small" 20000
# The listing must reach every member before its time means anything.
listed=$("$cli" list --short "$archive" | tail -n 1 | awk '{print $2}')
[ "$listed" -eq "$megabytes" ] || { echo "$me: listed $listed members" >&2; exit 1; }
commands=("ours" "'$cli' list '$archive'" "ours, 20,000 members" "'$cli' list '$small'")
add_peer_listers "$archive"
paired_run "list, $megabytes members (Zip64)"
python3 - "$work" "$rounds" "$megabytes" <<'PY'
import json, os, statistics, sys
work, rounds, members = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
times = {}
for i in range(1, rounds + 1):
    with open(os.path.join(work, f"round_{i}.json")) as f:
        for r in json.load(f)["results"]:
            times.setdefault(r["command"], []).extend(r["times"])
big = statistics.median(times["ours"]) / members * 1e6
small = statistics.median(times["ours, 20,000 members"]) / 20000 * 1e6
print(f"listing per member: {big:.2f} us ({members} members, Zip64) against {small:.2f} us (20,000)")
PY

test_peer_run "test, $megabytes members (Zip64)" "$archive"
