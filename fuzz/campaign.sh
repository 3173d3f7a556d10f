#!/usr/bin/env bash
# The fuzzing campaign, run by hand: every libFuzzer target of fuzz/ for a set time each (ten minutes unless
# told otherwise) under AddressSanitizer and UndefinedBehaviorSanitizer, several targets at once. A crash, leak or
# time-out input is kept in fuzz/corpus/<target>/ (ctest replays it from then on) and the script fails.
# ./test.sh keeps its own short run of the same targets.
#
# usage: fuzz/campaign.sh [SECONDS_EACH]        (default 600; QV_FUZZ_PARALLEL targets at once, default nproc/2)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds_each="${1:-600}"
cores="$(nproc)"
parallel="${QV_FUZZ_PARALLEL:-$(( cores > 1 ? cores / 2 : 1 ))}"
"$here/scripts/install-deps.sh" --with-test-tools
exec "$here/fuzz/run-fuzzers.sh" --each --parallel "$parallel" "$here/build-fuzz" "$seconds_each"
