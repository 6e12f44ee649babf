#!/usr/bin/env bash
# Runs a command with a private Wine prefix and a private virtual X display, both made fresh when
# missing, and a persistent wineserver so that each Windows test process starts quickly.
#
#   WINEPREFIX             the prefix (default build/wineprefix); one per build tree keeps
#                          developers who test at the same time apart
#   VESPUNAR_KEEP_DISPLAY  set: use $DISPLAY instead of a private Xvfb
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$top/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=$(command -v wine64 || true)
[ -n "$wine" ] || { [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64; } || wine=wine
if [ -z "${VESPUNAR_KEEP_DISPLAY:-}" ]; then
  display=:$((90 + RANDOM % 400))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  trap 'wineserver -k >/dev/null 2>&1 || true; kill $xvfb_pid 2>/dev/null || true' EXIT
  # Wait until the server takes connections (a window opened before that fails).
  for _ in $(seq 50); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
  done
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  # Let Wine draw window frames itself on a bare X server (no two-second wait per closed window).
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
  wineserver -w
fi
wineserver -p >/dev/null 2>&1 || true
# Start the session's background processes (services, the desktop) now, with nothing attached:
# started by the first test instead, they would inherit its output pipes and keep a test runner
# waiting for them to close.
"$wine" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
"$@"
