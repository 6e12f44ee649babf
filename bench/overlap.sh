#!/usr/bin/env bash
# Times `vespunar-cli test` and `extract --overwrite` on an archive whose 20,000 directory
# entries all point at one local record (bench/overlap_make_archive.py): the member is decoded
# once and the others are reported, so both finish far within the goal of 5 s. There are no
# peer rows: the peers' answers to such an archive differ (some decode the record 20,000 times)
# and a time beside them says nothing about the goal. Our runs exit 1 (the overlaps are
# warnings), which hyperfine is told to accept.
#
#   bench/overlap.sh [BUILD_DIR] [ENTRIES] [ROUNDS]
set -eu

. "$(dirname "$0")/peer_run.sh"
peer_setup overlap 20000 vespunar-cli "hyperfine python3" "$@"

archive=$work/overlap_${megabytes}.zip   # here the second argument counts entries
[ -f "$archive" ] || python3 "$repo/bench/overlap_make_archive.py" "$archive" "$megabytes"
cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")   # the runs start in a folder of their own
out=$work/out
mkdir -p "$out"
cd "$out"
hyperfine -N -i --style basic --warmup 1 --runs "$rounds" \
    -n "test, $megabytes entries" "'$cli' test '$archive'" \
    -n "extract --overwrite, $megabytes entries" "'$cli' extract --overwrite '$archive'"
