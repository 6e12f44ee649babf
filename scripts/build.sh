#!/usr/bin/env bash
# Builds the native tree (build/native), the Windows tree (build/windows) and, with --sanitize,
# the native tree with AddressSanitizer and UndefinedBehaviorSanitizer (build/sanitize).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
trees=(native windows)
[[ " $* " == *" --sanitize "* ]] && trees+=(sanitize)
for t in "${trees[@]}"; do
  case $t in
    native)   args=() ;;
    windows)  args=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake") ;;
    sanitize) args=(-DVESPUNAR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  esac
  cmake --no-warn-unused-cli -S "$top" -B "$top/build/$t" "${args[@]}" >/dev/null
  cmake --build "$top/build/$t" -j "$jobs"
done
