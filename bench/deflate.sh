#!/usr/bin/env bash
# Times `vespunar-cli test` on a ~100 MB Deflate archive made with Python's zipfile (text-like
# and binary-like members, bench/deflate_make_archive.py) beside `7zz t -mmt1`, `bsdtar -xOf`
# and a Python zipfile read of every member, in one paired run: hyperfine runs all of them in
# every short round so that all see the same machine load; the ratios ours/peer are taken per
# round and then as the median of the rounds.
#
#   bench/deflate.sh [BUILD_DIR] [MEGABYTES] [ROUNDS]
#
# BUILD_DIR (default build-bench, configured as Release if missing) must be a native tree.
set -eu

. "$(dirname "$0")/peer_run.sh"
peer_setup deflate 100 vespunar-cli "hyperfine 7zz bsdtar python3" "$@"

archive=$work/deflate_${megabytes}mb.zip
[ -f "$archive" ] || python3 "$repo/bench/deflate_make_archive.py" "$archive" "$megabytes"
test_peer_run "test, ~$megabytes MB Deflate" "$archive"
