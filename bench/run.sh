#!/usr/bin/env bash
# The benchmark of the actions, run by hand: builds a Release binary in build-bench/ and measures
# every action on the simulator's herds (see bench/bench.py --help; all arguments are passed on).
#   bench/run.sh                  # herds 250-2000 x 582 and 2000 x 50; every action (bench.py ACTIONS); 3 runs each
#   bench/run.sh --paced          # the export answer in 576-byte pieces every 50 ms, as a paced line delivers it
#   bench/run.sh --actions tevik,hi-tier-import --herds 250x582,500x582
#                                 # against a PostgreSQL 15 cluster and the registry stand-in that it starts itself
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build-bench" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF > /dev/null
cmake --build "$here/build-bench" -j "$(nproc)" --target qvSynchronizer > /dev/null
exec python3 "$here/bench/bench.py" --binary "$here/build-bench/qvSynchronizer" "$@"
