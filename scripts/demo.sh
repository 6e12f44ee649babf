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
