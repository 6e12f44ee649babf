#!/usr/bin/env bash
# Peak resident size (GNU time's %M, the median of 3 runs) of `vespunar-cli test` and `extract`
# on the ~100 MB Deflate archive of bench/deflate.sh, beside the same peers as there. Where
# vespunar-cli has --jobs, ours runs with --jobs 1, 2 and 16 as well (goal: under 64 MB with 16).
#
#   bench/memory.sh [BUILD_DIR] [MEGABYTES]
set -eu

. "$(dirname "$0")/peer_run.sh"
peer_setup memory 100 vespunar-cli "7zz bsdtar python3" "$@"
[ -x /usr/bin/time ] || { echo "$me: GNU time (/usr/bin/time) is needed" >&2; exit 1; }

archive=$work/deflate_${megabytes}mb.zip
[ -f "$archive" ] || python3 "$repo/bench/deflate_make_archive.py" "$archive" "$megabytes"
out=$work/out

# The median peak of three runs of the command (words of one shell line), in MB.
peak() {
    local runs=()
    for _ in 1 2 3; do
        rm -rf "$out" && mkdir -p "$out"
        /usr/bin/time -f %M -o "$work/peak.txt" sh -c "$1" >/dev/null 2>&1
        runs+=("$(tail -n 1 "$work/peak.txt")")
    done
    printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p | awk '{printf "%.1f MB", $1 / 1024}'
}

jobs=("")
if "$cli" --help 2>&1 | grep -q -- '--jobs'; then jobs=("--jobs 1" "--jobs 2" "--jobs 16" ""); fi
echo "peak resident size, ~$megabytes MB Deflate archive ($(du -m "$archive" | cut -f1) MB)"
for j in "${jobs[@]}"; do
    printf '  %-34s %s\n' "ours test ${j:-(default)}" "$(peak "'$cli' test $j '$archive'")"
    printf '  %-34s %s\n' "ours extract ${j:-(default)}" "$(peak "'$cli' extract $j --to '$out' '$archive'")"
done
printf '  %-34s %s\n' "7zz t -mmt1" "$(peak "7zz t -mmt1 '$archive'")"
printf '  %-34s %s\n' "7zz x -mmt1" "$(peak "7zz x -mmt1 -y -o'$out' '$archive'")"
printf '  %-34s %s\n' "bsdtar -xO" "$(peak "bsdtar -xOf '$archive'")"
printf '  %-34s %s\n' "bsdtar -x" "$(peak "bsdtar -xf '$archive' -C '$out'")"
printf '  %-34s %s\n' "python zipfile reading every member" "$(peak "python3 -c '$python_reader' '$archive'")"
