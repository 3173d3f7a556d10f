#!/usr/bin/env bash
# The demo of ./run.sh: starts the simulated Quorvel device with a generated herd, exports it as CSV and as
# JSON into demo-output/, and stops the simulator again.
set -euo pipefail
binary="$(realpath "$1")"
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/demo-output"
run_dir="$(mktemp -d)"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2> /dev/null || true; wait "$sim_pid" 2> /dev/null || true; fi
  rm -rf "$run_dir"
}
trap cleanup EXIT

mkdir -p "$out"
python3 "$here/tools/quorvel_sim.py" --link "$run_dir/quorvel" --herd 5x8 --record-dir "$run_dir" \
  > "$run_dir/simulator.out" 2> "$run_dir/simulator.err" &
sim_pid=$!
for _ in $(seq 1 100); do
  grep -q '^READY' "$run_dir/simulator.out" 2> /dev/null && break
  sleep 0.1
done
if ! grep -q '^READY' "$run_dir/simulator.out"; then
  echo "The device simulator did not start:" >&2
  cat "$run_dir/simulator.err" >&2
  exit 1
fi

echo "Simulated Quorvel device on $run_dir/quorvel with 5 animals of 8 measurements each."
cd "$out"
status=0
for action in csv json; do
  echo
  echo "\$ qvSynchronizer $action --quorvel-port $run_dir/quorvel --target-dir $out"
  "$binary" "$action" --quorvel-port "$run_dir/quorvel" --target-dir "$out" || status=$?
  echo "exit code: $status"
  [ "$status" -eq 0 ] || break
done
echo
echo "Files written to $out:"
ls -l "$out"
if [ "$status" -eq 0 ]; then
  echo
  echo "First lines of the animal list:"
  # Earlier demo runs leave their files beside this one's: show the newest.
  head -n 4 "$(ls -t "$out"/animals-*.csv | head -n 1)"
  echo
  echo "Start of animals.json:"
  head -n 20 "$out/animals.json"
fi
exit "$status"
