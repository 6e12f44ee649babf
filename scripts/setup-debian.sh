#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, when any is missing.
set -euo pipefail
packages=(
  cmake g++ make python3 git
  googletest libgtest-dev libbenchmark-dev            # native tests and benchmarks
  clang libclang-rt-14-dev                            # fuzz targets, sanitizer runtimes
  mingw-w64 g++-mingw-w64-x86-64-posix                 # the Windows programs
  wine wine64 fonts-wine xvfb x11-apps xdotool imagemagick  # running and looking at them
  7zip libarchive-tools hyperfine groff-base time      # cross-checks, benchmark peers, peak memory
  libgcrypt20-dev libgcrypt-mingw-w64-dev             # AES members (native, Windows)
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
