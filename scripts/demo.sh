#!/usr/bin/env bash
# The main job: builds the programs and shows them at work on sample data.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup-debian.sh"
"$top/scripts/build.sh"
bin=$top/build/native
sample=$top/tests/fixtures/sample.zip
echo "== vespunar-cli list $sample"
"$bin/cli/vespunar-cli" list "$sample"
out=$(mktemp -d)
echo "== vespunar-cli extract --to $out $sample, then test"
"$bin/cli/vespunar-cli" extract --to "$out" "$sample"
(cd "$out" && find . -type f | sort)
"$bin/cli/vespunar-cli" test "$sample"
rm -rf "$out"
echo "== telvax -d tests/fixtures/sample.tvx (underline and bold as the terminal shows them)"
tvx=$(mktemp -d)
(cd "$tvx" && "$bin/formatter/telvax" -d "$top/tests/fixtures/sample.tvx")
rm -rf "$tvx"
echo "== VESPUNAR.EXE $sample under Wine (screenshot: build/demo-window.png)"
# A private virtual display unless --on-display asks for the user's own (DISPLAY must be set).
keep=()
[[ " $* " == *" --on-display "* && -n "${DISPLAY:-}" ]] && keep=(VESPUNAR_KEEP_DISPLAY=1)
env "${keep[@]}" "$top/scripts/with-wine.sh" bash -c '
  set -euo pipefail
  exe=$1 archive=$2 shot=$3
  ini=$(mktemp -d)
  printf "[Vespunar]\r\nFirstUse=no\r\n" > "$ini/VESPUNAR.INI"   # no About box in the demo
  VESPUNAR_INI="Z:${ini//\//\\}\\VESPUNAR.INI" wine "$exe" "Z:${archive//\//\\}" &
  pid=$!
  id=
  for _ in $(seq 100); do
    id=$(xdotool search --name "^Vespunar - sample.zip" 2>/dev/null | head -n1) && [ -n "$id" ] && break
    sleep 0.2
  done
  if [ -z "$id" ]; then echo "demo: the window did not appear" >&2; kill "$pid"; exit 1; fi
  sleep 1
  import -window "$id" "$shot"
  xdotool windowactivate --sync "$id" key --clearmodifiers alt+F4 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$ini"
  echo "saved $shot"
' demo "$top/build/windows/frontend/VESPUNAR.EXE" "$sample" "$top/build/demo-window.png"
