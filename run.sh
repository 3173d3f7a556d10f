#!/usr/bin/env bash
# Installs what is missing, builds a Release build and runs qvSynchronizer with the given arguments.
# Without arguments it runs the demo against the simulated Quorvel device.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF > /dev/null
cmake --build "$here/build" -j "$(nproc)" > /dev/null
if [ $# -gt 0 ]; then
  exec "$here/build/qvSynchronizer" "$@"
fi
if [ -x "$here/tools/demo.sh" ]; then
  exec "$here/tools/demo.sh" "$here/build/qvSynchronizer"
fi
exec "$here/build/qvSynchronizer" --help
