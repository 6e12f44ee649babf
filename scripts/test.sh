#!/usr/bin/env bash
# Builds everything and runs every test: native, native under the sanitizers, and the Windows
# programs under Wine on a private virtual display.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup-debian.sh"
"$top/scripts/build.sh" --sanitize
jobs=$(nproc 2>/dev/null || echo 2)
status=0
echo "== native tests"
ctest --test-dir "$top/build/native" -j "$jobs" --output-on-failure || status=1
echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$top/build/sanitize" -j "$jobs" --output-on-failure || status=1
echo "== Windows tests under Wine"
"$top/scripts/with-wine.sh" ctest --test-dir "$top/build/windows" --output-on-failure || status=1
exit $status
