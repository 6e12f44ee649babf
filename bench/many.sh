#!/usr/bin/env bash
# Times `vespunar-cli test` on an archive of 20,000 small stored members (the per-member cost:
# headers, names, opening and closing each member) beside `7zz t -mmt1`, `bsdtar -xOf` and
# Python's zipfile, in one paired run as bench/deflate.sh does.
#
#   bench/many.sh [BUILD_DIR] [MEMBERS] [ROUNDS]
set -eu

. "$(dirname "$0")/peer_run.sh"
peer_setup many 20000 vespunar-cli "hyperfine 7zz bsdtar python3" "$@"

archive=$work/many_${megabytes}.zip   # here the second argument counts members
[ -f "$archive" ] || python3 "$repo/bench/listing_make_archive.py" "$archive" "$megabytes"
test_peer_run "test, small members" "$archive"
