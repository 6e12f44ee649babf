#!/usr/bin/env bash
# Telvax on a generated document of about 20 MB beside `groff -Tascii` on the same file, in one
# paired run as the archive benchmarks do. groff is timed as a black box only: it reads the
# document as its own kind of input, and nothing of its output is looked at.
#
#   bench/formatter.sh [BUILD_DIR] [MEGABYTES] [ROUNDS] [--profile]
#
# With --profile, also writes a callgrind profile of a 2 MB run to BUILD_DIR/telvax.callgrind.
set -eu

. "$(dirname "$0")/peer_run.sh"
me=$(basename "$0")
repo=$(cd "$(dirname "$0")/.." && pwd)
positional=()
profile=0
for a in "$@"; do
    if [ "$a" = --profile ]; then profile=1; else positional+=("$a"); fi
done
build=${positional[0]:-$repo/build-bench}
megabytes=${positional[1]:-20}
rounds=${positional[2]:-8}
work=${TMPDIR:-/tmp}/vespunar_formatter_bench
mkdir -p "$work"
for program in hyperfine groff python3; do
    command -v "$program" >/dev/null || { echo "$me: $program is needed" >&2; exit 1; }
done
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target telvax -j8 >/dev/null
telvax=$build/formatter/telvax

doc=$work/document_${megabytes}mb.tvx
[ -f "$doc" ] || python3 "$repo/bench/formatter_document.py" "$megabytes" >"$doc"
# Titles carry the date: the same one in every run.
export SOURCE_DATE_EPOCH=1715040000
"$telvax" -t "$doc" >/dev/null || exit 1
groff -Tascii "$doc" >/dev/null 2>&1 || exit 1

commands=()
commands+=("ours -t" "'$telvax' -t '$doc'")
commands+=("ours -t -h" "'$telvax' -t -h '$doc'")
commands+=("groff -Tascii" "groff -Tascii '$doc'")
paired_run "format, $(du -m "$doc" | cut -f1) MB document ($(stat -c %s "$doc") bytes)"

if [ "$profile" = 1 ]; then
    python3 "$repo/bench/formatter_document.py" 2 >"$work/small.tvx"
    valgrind --tool=callgrind --callgrind-out-file="$build/telvax.callgrind" "$telvax" -t "$work/small.tvx" >/dev/null
    callgrind_annotate "$build/telvax.callgrind" 2>/dev/null | head -30
fi
