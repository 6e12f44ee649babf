#!/usr/bin/env bash
# Times `vespunar-cli test` on ~100 MB of stored members (the Deflate benchmark's members, not
# compressed: the archive reading and the CRC alone) beside `7zz t -mmt1`, `bsdtar -xOf` and
# Python's zipfile, in one paired run as bench/deflate.sh does.
#
#   bench/stored.sh [BUILD_DIR] [MEGABYTES] [ROUNDS]
set -eu

. "$(dirname "$0")/peer_run.sh"
peer_setup stored 100 vespunar-cli "hyperfine 7zz bsdtar python3" "$@"

archive=$work/stored_${megabytes}mb.zip
[ -f "$archive" ] || python3 "$repo/bench/deflate_make_archive.py" "$archive" "$megabytes" stored
test_peer_run "test, ~$megabytes MB stored" "$archive"
