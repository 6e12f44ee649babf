#!/usr/bin/env bash
# Times the listing of an archive of 20,000 members: vespunar-cli list beside 7zz l.
# Usage: bench/listing.sh [BUILD_DIR]   (default build/native; vespunar-cli must be built)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/native}
cli=$build/cli/vespunar-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$top/bench/listing_make_archive.py" "$work/members.zip" 20000
ls -l "$work/members.zip"
commands=("$cli list $work/members.zip" "$cli list --short $work/members.zip")
if command -v 7zz >/dev/null; then
  commands+=("7zz l $work/members.zip")
fi
hyperfine --warmup 2 --runs 20 "${commands[@]}"
