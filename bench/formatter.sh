#!/usr/bin/env bash
# Telvax throughput: formats a generated document of about 20 MB (size in MB as $1) with the
# release build and reports the time (hyperfine) and the throughput in MB/s. No other
# formatter is run for comparison. With --profile, also writes a callgrind profile of a 2 MB run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-20}
build=$top/build/bench-formatter
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target telvax -j 8 >/dev/null
telvax=$build/formatter/telvax
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$top/bench/formatter_document.py" "$size" > "$work/doc.tvx"
bytes=$(stat -c %s "$work/doc.tvx")
echo "document: $bytes bytes"
cd "$work"
hyperfine --warmup 1 --runs 5 --export-json "$work/times.json" \
  "$telvax -t doc.tvx > /dev/null" \
  "$telvax -t -h doc.tvx > /dev/null"
python3 - "$work/times.json" "$bytes" <<'PY'
import json, sys
data = json.load(open(sys.argv[1])); size = int(sys.argv[2])
for r in data["results"]:
    print("%-40s %.3f s  %.1f MB/s" % (r["command"], r["mean"], size / r["mean"] / 1e6))
PY
if [[ " $* " == *" --profile "* ]]; then
  python3 "$top/bench/formatter_document.py" 2 > "$work/small.tvx"
  valgrind --tool=callgrind --callgrind-out-file="$top/build/telvax.callgrind" "$telvax" -t small.tvx > /dev/null
  callgrind_annotate "$top/build/telvax.callgrind" 2>/dev/null | head -30
fi
