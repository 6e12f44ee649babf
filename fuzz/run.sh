#!/usr/bin/env bash
# The fuzz campaign: builds every fuzz target (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, every library instrumented) and runs all of them at once for
# SECONDS each (default 60), then prints executions and coverage per target.
#
#   fuzz/run.sh [SECONDS]          build, run, report
#   fuzz/run.sh --fold             fold the grown corpora into the seed corpora that CI replays
#
# Each target grows its own corpus in $FUZZ_WORK/corpus/<name>/ (default build/fuzz-work/),
# outside the seed corpora fuzz/corpus/<name>/, which are only read; the grown corpus is kept
# from one campaign to the next. Crashes, leaks and timeouts land in $FUZZ_WORK/artifacts/<name>/
# and do not stop the target (libFuzzer's fork mode).
#
# Environment: FUZZ_JOBS   processes per target (default 1; targets x jobs cores are busy)
#              FUZZ_CPUS   the cores all targets share, as taskset takes them (e.g. 0-5), so that
#                          more targets than cores still leave the other cores free
#              FUZZ_TARGETS  names to run (default: every fuzz/*.cmake)
#              FUZZ_BUILD  build tree (default build/fuzz)   FUZZ_WORK  see above
#
# --fold merges each grown corpus into a copy of its seeds with libFuzzer's -merge (only inputs
# that add coverage survive, the smallest first), keeps those of at most FUZZ_FOLD_MAX_BYTES
# (default 2048) that the replay program runs without a finding in at most 0.25 s, and adds
# them to fuzz/corpus/<name>/ as found_<hash>.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$top/build/fuzz}
work=${FUZZ_WORK:-$top/build/fuzz-work}
jobs=${FUZZ_JOBS:-1}
fold=0
seconds=60
case "${1:-}" in
  --fold) fold=1 ;;
  "") ;;
  *[!0-9]*) echo "usage: fuzz/run.sh [SECONDS] | --fold" >&2; exit 64 ;;
  *) seconds=$1 ;;
esac

if [[ -n "${FUZZ_TARGETS:-}" ]]; then
  read -r -a targets <<< "$FUZZ_TARGETS"
else
  targets=()
  for f in "$top"/fuzz/*.cmake; do targets+=("$(basename "$f" .cmake)"); done
fi

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DVESPUNAR_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t" "replay_$t"); done
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-8}" --target "${build_targets[@]}" >/dev/null

program() { find "$build/fuzz" -maxdepth 1 -name "$1" -type f -perm -u+x | head -1; }

if [[ $fold == 1 ]]; then
  max_bytes=${FUZZ_FOLD_MAX_BYTES:-2048}
  for t in "${targets[@]}"; do
    seeds=$top/fuzz/corpus/$t
    grown=$work/corpus/$t
    [[ -d $grown ]] || { echo "$t: no grown corpus in $grown"; continue; }
    merged=$(mktemp -d)
    cp "$seeds"/* "$merged"/ 2>/dev/null || true
    before=$(ls "$merged" | wc -l)
    "$(program "fuzz_$t")" -merge=1 -timeout=25 -rss_limit_mb=4096 "$merged" "$grown" >"$work/merge-$t.log" 2>&1
    added=0
    for f in "$merged"/*; do
      name=$(basename "$f")
      [[ -e "$seeds/$name" ]] && continue
      (( $(stat -c %s "$f") <= max_bytes )) || continue
      # Crash-free, and quick enough for the replay every sanitizer build runs.
      if /usr/bin/time -o "$work/fold-$t.time" -f "%e" "$(program "replay_$t")" "$f" >/dev/null 2>&1; then
        if awk '{ exit !($1 <= 0.25) }' "$work/fold-$t.time"; then
          cp "$f" "$seeds/found_$(sha1sum "$f" | cut -c1-12)"
          added=$((added + 1))
        fi
      else
        echo "$t: $f fails on replay; not folded"
      fi
    done
    echo "$t: $before seeds, $added inputs folded in"
    rm -rf "$merged"
  done
  exit 0
fi

mkdir -p "$work"
launcher=()
[[ -n "${FUZZ_CPUS:-}" ]] && launcher=(taskset -c "$FUZZ_CPUS")
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/corpus/$t" "$work/artifacts/$t"
  # The grown corpus comes first: libFuzzer writes new inputs only to the first folder.
  # TELVAX_FUZZ_STEPS stays at the target's default; -fork keeps going after a finding.
  # /usr/bin/time counts the CPU time of the fork mode's jobs too, for the summary.
  (cd "$work" && /usr/bin/time -o "$work/$t.cpu" -f "%U %S" "${launcher[@]}" "$(program "fuzz_$t")" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
      -artifact_prefix="$work/artifacts/$t/" "$work/corpus/$t" "$top/fuzz/corpus/$t" \
      >"$work/$t.log" 2>&1) &
  pids+=($!)
done
echo "fuzzing ${targets[*]} for $seconds s each ($jobs process(es) each${FUZZ_CPUS:+, on cores $FUZZ_CPUS}); logs in $work/"
status=0
for p in "${pids[@]}"; do wait "$p" || status=$?; done

printf '%-12s %12s %9s %7s %7s %8s %9s %8s\n' target executions exec/s cov ft corpus findings cpu-min
for t in "${targets[@]}"; do
  # The fork mode's progress lines: "#EXECS: cov: C ft: F corp: N exec/s E ...".
  last=$(grep -E '^#[0-9]+: cov: ' "$work/$t.log" | tail -1 || true)
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<< "$last")
  cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<< "$last")
  ft=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<< "$last")
  rate=$(sed -E 's/.* exec\/s:? ([0-9]+).*/\1/' <<< "$last")
  corpus=$(find "$work/corpus/$t" -type f | wc -l)
  findings=$(find "$work/artifacts/$t" -type f | wc -l)
  cpu=$(awk 'NF == 2 && $1 ~ /^[0-9.]+$/ { printf "%.1f", ($1 + $2) / 60 }' "$work/$t.cpu" 2>/dev/null || true)
  printf '%-12s %12s %9s %7s %7s %8s %9s %8s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$corpus" "$findings" "${cpu:-?}"
done
exit $status
