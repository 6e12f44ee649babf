#!/usr/bin/env bash
# Times the listing of an archive of 20,000 members: `vespunar-cli list` (long and short) beside
# `7zz l`, `bsdtar -tvf` and Python's zipfile printing every member's size, date and name, in one
# paired run as bench/deflate.sh does.
#
#   bench/listing.sh [BUILD_DIR] [MEMBERS] [ROUNDS]
set -eu

. "$(dirname "$0")/peer_run.sh"
peer_setup listing 20000 vespunar-cli "hyperfine 7zz bsdtar python3" "$@"

archive=$work/many_${megabytes}.zip   # here the second argument counts members
[ -f "$archive" ] || python3 "$repo/bench/listing_make_archive.py" "$archive" "$megabytes"
commands=("ours" "'$cli' list '$archive'" "ours --short" "'$cli' list --short '$archive'")
add_peer_listers "$archive"
paired_run "list, $megabytes members"
