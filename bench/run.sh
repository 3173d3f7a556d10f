#!/usr/bin/env bash
# The benchmark of the actions, run by hand: builds a Release binary in build-bench/ and measures
# every action on the simulator's herds (see bench/bench.py --help; all arguments are passed on).
#   bench/run.sh                  # herds 250-2000 x 582, 1000 and 2000 x 50, every action (bench.py ACTIONS), 3 runs
#                                 # each; then the paced line (csv and json of 250 and 500 x 50, 2 runs each)
#   bench/run.sh --paced          # only the paced line: the export answer in 576-byte pieces every 50 ms
#   bench/run.sh --actions tevik,hi-tier-import --herds 250x582,500x582
#                                 # against a PostgreSQL 15 cluster and the registry stand-in that it starts itself
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build-bench" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF > /dev/null
# Other builds and benchmarks may share the machine: three jobs at most.
cmake --build "$here/build-bench" -j 3 --target qvSynchronizer > /dev/null
bench=(python3 "$here/bench/bench.py" --binary "$here/build-bench/qvSynchronizer")
if [ $# -gt 0 ]; then
  exec "${bench[@]}" "$@"
fi
status=0
"${bench[@]}" || status=$?
"${bench[@]}" --paced --actions csv,json --runs 2 || status=$?
exit $status
