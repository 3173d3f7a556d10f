#!/usr/bin/env bash
# The robustness campaign, run by hand: the whole fault matrix of the robustness suite (every action under every
# device fault switch, the delays past the time-outs included, the file, feeder database and registry faults),
# built with AddressSanitizer and UndefinedBehaviorSanitizer as in ./test.sh, several processes at once. It prints
# the table of the README: per kind of fault the faults tried, the runs that ended with their documented exit
# code, and the animals and measurements lost: on no side after the fault and the next run against the device (the
# herds hold animals that only the device knows). ./test.sh runs the quick cases of the same suite.
#
# usage: scripts/robustness-campaign.sh [PROCESSES]     (default: half the cores; the report stays in
#        build-test/robustness-report.jsonl, the ctest output in build-test/robustness-campaign.log)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
cores="$(nproc)"
processes="${1:-$(( cores > 1 ? cores / 2 : 1 ))}"
./scripts/install-deps.sh --with-test-tools

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=ON -DQV_WARNINGS_AS_ERRORS=ON > /dev/null
cmake --build build-test -j "$cores"

report="$here/build-test/robustness-report.jsonl"
log="$here/build-test/robustness-campaign.log"
rm -f "$report"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export QT_LOGGING_RULES= LANG=C.UTF-8 LC_ALL=
export QV_ROBUSTNESS=full QV_ROBUSTNESS_REPORT="$report"

mapfile -t suites < <(cd build-test && ctest -N -L robustness | sed -n 's/^ *Test *#[0-9]*: //p')
if [ "${#suites[@]}" -eq 0 ]; then
  echo "no robustness tests in build-test" >&2
  exit 1
fi
# The device matrix is split into shards that run side by side, each one process with its own simulator and
# server; the other suites are small and run whole, beside them.
shards_of() {
  case "$1" in
    tst_devicefaults | tst_writebackcompletion) echo "$processes" ;;
    *) echo 1 ;;
  esac
}
failed=0
: > "$log"
for suite in "${suites[@]}"; do
  binary="$(find build-test/tests -type f -name "$suite" -perm -u+x | head -n 1)"
  shards="$(shards_of "$suite")"
  for (( shard = 0; shard < shards; shard++ )); do
    (
      code=0
      QV_ROBUSTNESS_SHARD="$shard/$shards" "$binary" > "$log.$suite.$shard" 2>&1 || code=$?
      echo "$code" > "$log.$suite.$shard.code"
    ) &
    while [ "$(jobs -rp | wc -l)" -ge "$processes" ]; do
      wait -n || true
    done
  done
done
wait
for suite in "${suites[@]}"; do
  for (( shard = 0; shard < $(shards_of "$suite"); shard++ )); do
    cat "$log.$suite.$shard" >> "$log"
    [ "$(cat "$log.$suite.$shard.code" 2>/dev/null)" = 0 ] || failed=1
    rm -f "$log.$suite.$shard" "$log.$suite.$shard.code"
  done
done
grep -E '^(FAIL!|Totals:)' "$log" || true

python3 - "$report" <<'EOF'
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
names = {"device": "device faults (simulator switches, every action)",
         "completion": "write-back broken off, then the next run", "file": "file faults",
         "feeder": "feeder database faults", "registry": "registry faults"}
print()
print("| faults | tried | ended with the documented code | animals lost | measurements lost |")
print("|---|---|---|---|---|")
total = [0, 0, 0, 0]
for category in list(names) + sorted({r["category"] for r in rows} - set(names)):
    mine = [r for r in rows if r["category"] == category]
    if not mine:
        continue
    documented = sum(1 for r in mine if r["documented"] == r["exitCode"])
    lost = sum(r["animalsLost"] for r in mine)
    measurements = sum(r.get("measurementsLost", 0) for r in mine)
    total = [total[0] + len(mine), total[1] + documented, total[2] + lost, total[3] + measurements]
    print("| %s | %d | %d | %d | %d |" % (names.get(category, category), len(mine), documented, lost, measurements))
print("| all | %d | %d | %d | %d |" % tuple(total))
for r in rows:
    if r["documented"] != r["exitCode"]:
        print("  not as documented: %s %s: %d instead of %d" % (r["category"], r["case"], r["exitCode"],
                                                                r["documented"]))
EOF
exit "$failed"
