#!/usr/bin/env bash
# Times `vespunar-cli test` beside `7zz t -mmt1` on one large Implode archive made by our test
# encoder (one member per variant, tens of MB of mixed data), in one paired run: hyperfine
# alternates the two in short rounds so that both see the same machine load, and the ratio
# ours/7zz is taken per round and then as the median of the rounds.
#
#   bench/implode.sh [BUILD_DIR] [MEGABYTES] [ROUNDS]
#
# BUILD_DIR (default build-bench, configured as Release if missing) must be a native tree.
set -eu

. "$(dirname "$0")/peer_run.sh"
encoder_peer_run implode 4 "$@"
