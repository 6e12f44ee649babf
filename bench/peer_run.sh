# Sourced by the peer benchmark scripts (bench/deflate.sh, stored.sh, extract.sh, many.sh,
# listing.sh, implode.sh, shrink.sh; bash). Messages name the calling script, so each reads as if
# it were all its own.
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

#   add_ours NAME_SUFFIX COMMAND_WORDS...   (bash arrays: appends to `commands`)
#
# Our command as hyperfine rows: `vespunar-cli COMMAND_WORDS...` once, and, when the program
# decodes several members at once (it has --jobs), once more with --jobs 1: the default uses
# every core, --jobs 1 is the one-core run the single-threaded peers are compared with.
add_ours() {
    local suffix=$1
    shift
    local sub=$1
    shift
    if "$cli" --help 2>&1 | grep -q -- '--jobs'; then
        commands+=("ours --jobs 1$suffix" "'$cli' $sub --jobs 1 $*")
        commands+=("ours, every core$suffix" "'$cli' $sub $*")
    else
        commands+=("ours$suffix" "'$cli' $sub $*")
    fi
}

#   add_peer_listers ARCHIVE   (bash arrays: appends to `commands`)
#
# The peers' listings of ARCHIVE as hyperfine rows: 7zz l, bsdtar -tv and Python's zipfile
# printing what a listing shows of each member.
add_peer_listers() {
    local lister="import zipfile,sys; [print(i.file_size, i.date_time, i.filename) for i in zipfile.ZipFile(sys.argv[1]).infolist()]"
    commands+=("7zz l" "7zz l '$1'")
    commands+=("bsdtar -tv" "bsdtar -tvf '$1'")
    commands+=("python zipfile" "python3 -c '$lister' '$1'")
}

#   paired_run LABEL   (reads the bash array `commands`: name, command, name, command...)
#
# Times the commands in ROUNDS hyperfine rounds of 3 runs each (after a warm-up run), all of them
# in every round so that each round's figures saw the same machine load, running $prepare
# (if set) before every run, and prints paired_summary.py's medians and ratios ours/peer.
paired_run() {
    local label=$1 i=1 args=()
    local k
    for ((k = 0; k < ${#commands[@]}; k += 2)); do
        args+=(-n "${commands[k]}" "${commands[k + 1]}")
    done
    local prep=()
    [ -n "${prepare:-}" ] && prep=(--prepare "$prepare")
    rm -f "$work"/round_*.json
    while [ "$i" -le "$rounds" ]; do
        # Its warnings about outliers go to a log: the rounds and their medians are the answer.
        hyperfine -N --style none --warmup 1 --runs 3 "${prep[@]}" \
            --export-json "$work/round_$i.json" "${args[@]}" >/dev/null 2>"$work/hyperfine.log" ||
            { cat "$work/hyperfine.log" >&2; exit 1; }
        i=$((i + 1))
    done
    python3 "$repo/bench/paired_summary.py" "$work" "$rounds" "$label"
}

#   encoder_peer_run METHOD MEMBERS [BUILD_DIR] [MEGABYTES] [ROUNDS]
#
# For an archive of our test encoder's: builds METHOD_make_archive, makes or reuses the archive
# of MEGABYTES (default 40), checks that both programs accept it and that ours tests MEMBERS
# members OK, then times `vespunar-cli test` beside `7zz t -mmt1` in ROUNDS paired rounds.
# (Neither bsdtar nor Python's zipfile reads these methods.)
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

    commands=()
    add_ours "" test "'$archive'"
    commands+=("7zz t -mmt1" "7zz t -mmt1 '$archive'")
    paired_run "test, $megabytes MB $method ($(du -m "$archive" | cut -f1) MB archive)"
}

#   test_peer_run LABEL ARCHIVE
#
# Checks that all four accept ARCHIVE (ours with every member OK), then times `vespunar-cli test`
# beside the single-threaded peers that read every member and check its CRC without keeping it:
# `7zz t -mmt1`, `bsdtar -xOf` (to /dev/null) and Python's zipfile reading every member.
test_peer_run() {
    local label=$1 archive=$2
    local members
    members=$(python3 -c 'import zipfile,sys; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))' "$archive")
    "$cli" test "$archive" >"$work/ours.txt" || { cat "$work/ours.txt"; exit 1; }
    [ "$(grep -c ' OK$' "$work/ours.txt")" -eq "$members" ] || { cat "$work/ours.txt"; exit 1; }
    7zz t -mmt1 "$archive" >"$work/7zz.txt" || { cat "$work/7zz.txt"; exit 1; }
    bsdtar -xOf "$archive" >/dev/null || exit 1
    python3 -c "$python_reader" "$archive" || exit 1

    commands=()
    add_ours "" test "'$archive'"
    commands+=("7zz t -mmt1" "7zz t -mmt1 '$archive'")
    commands+=("bsdtar -xO" "bsdtar -xOf '$archive'")
    commands+=("python zipfile" "python3 -c '$python_reader' '$archive'")
    paired_run "$label ($members members, $(du -m "$archive" | cut -f1) MB archive)"
}

# Every member read (and so CRC-checked) by Python's zipfile, kept nowhere.
python_reader="import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); [z.read(i) for i in z.infolist()]"
