#!/usr/bin/env bash
# Times `vespunar-cli extract` of the ~100 MB Deflate archive of bench/deflate.sh to disk beside
# `7zz x -mmt1`, `bsdtar -xf` and Python's zipfile extractall, in one paired run: every run
# starts from an empty output folder (hyperfine's --prepare), on the same file system as the
# archive, and its time includes writing every file.
#
#   bench/extract.sh [BUILD_DIR] [MEGABYTES] [ROUNDS]
set -eu

. "$(dirname "$0")/peer_run.sh"
peer_setup extract 100 vespunar-cli "hyperfine 7zz bsdtar python3" "$@"

archive=$work/deflate_${megabytes}mb.zip
[ -f "$archive" ] || python3 "$repo/bench/deflate_make_archive.py" "$archive" "$megabytes"
out=$work/out
extractor="import zipfile,sys; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])"

# Every extractor must write the same files before its time means anything.
rm -rf "$out" "$work/reference" && mkdir -p "$out" "$work/reference"
python3 -c "$extractor" "$archive" "$work/reference"
for run in "'$cli' extract --to '$out' '$archive'" "7zz x -mmt1 -y -o'$out' '$archive'" \
           "bsdtar -xf '$archive' -C '$out'"; do
    rm -rf "$out" && mkdir -p "$out"
    eval "$run" >"$work/extract.txt" || { cat "$work/extract.txt"; exit 1; }
    diff -r "$work/reference" "$out" >/dev/null || { echo "$0: $run wrote other files" >&2; exit 1; }
done
rm -rf "$work/reference"

prepare="sh -c \"rm -rf '$out' && mkdir -p '$out'\""
commands=()
add_ours "" extract --to "'$out'" "'$archive'"
commands+=("7zz x -mmt1" "7zz x -mmt1 -y -o'$out' '$archive'")
commands+=("bsdtar -x" "bsdtar -xf '$archive' -C '$out'")
commands+=("python zipfile" "python3 -c '$extractor' '$archive' '$out'")
paired_run "extract to disk, ~$megabytes MB Deflate"
