#!/usr/bin/env bash
# Times Test of an archive of 2,005 members through the real window under Wine, with the status
# window shown and hidden (bench/window_bench.cpp), and prints the medians and their ratio.
# Usage: bench/window.sh [WINDOWS_BUILD_DIR] [ROUNDS]   (default build/windows, 3 rounds)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/windows}" && pwd)
rounds=${2:-3}
cmake --build "$build" --target window_bench -j 4 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$top/bench/listing_make_archive.py" "$work/members.zip" 2005
wine=$(command -v wine64 || true)
[ -n "$wine" ] || { [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64; } || wine=wine
"$top/scripts/with-wine.sh" "$wine" "$build/bench/window_bench.exe" "Z:$work/members.zip" "$rounds"
