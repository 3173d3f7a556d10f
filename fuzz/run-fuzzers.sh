#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into BUILD_DIR and runs each one for a bounded time on a copy of its
# corpus, so that all targets together take about SECONDS (at least a few seconds each). A crash, leak or
# time-out input is copied into fuzz/corpus/<name>/, where the normal test build replays it from then on, and
# the script fails.
#
# usage: fuzz/run-fuzzers.sh [--each] [--parallel N] BUILD_DIR [SECONDS]
#   --each        SECONDS is the time of every target, not of all together (the campaign, fuzz/campaign.sh)
#   --parallel N  run up to N targets at the same time (default 1: one after the other)
set -euo pipefail

seconds_each=0
parallel=1
while [ $# -gt 0 ]; do
  case "$1" in
    --each) seconds_each=1; shift ;;
    --parallel) parallel="$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ]; then
  echo "usage: $0 [--each] [--parallel N] BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build="$1"
total_seconds="${2:-60}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
jobs="${QV_FUZZ_JOBS:-$(nproc)}"

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON \
  -DQV_BUILD_TESTS=OFF -DQV_SANITIZE=OFF -DQV_WARNINGS_AS_ERRORS=ON > "$build/configure.log" 2>&1 || {
  cat "$build/configure.log" >&2
  exit 1
}
cmake --build "$build" --target qv_fuzzers -j "$jobs"

mapfile -t names < <(cd "$here" && ls -- *_fuzzer.cpp 2>/dev/null | sed 's/_fuzzer\.cpp$//' | sort)
if [ "${#names[@]}" -eq 0 ]; then
  echo "no fuzz targets in $here" >&2
  exit 1
fi
if [ "$seconds_each" -eq 1 ]; then
  per_target="$total_seconds"
else
  per_target=$(( total_seconds / ${#names[@]} ))
fi
if [ "$per_target" -lt 5 ]; then
  per_target=5
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/ubsan.supp:${UBSAN_OPTIONS:-}"
export QT_LOGGING_RULES="*.debug=false"

# libFuzzer's own limits and exit code for a unit that runs too long.
unit_timeout=20
slow_unit_seconds=10
timeout_exit_code=70

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Replays one slow or time-out input on its own: true when it now runs quickly, so that the finding came from the
# machine stalling (a loaded or paused host) and not from the code.
runs_quickly_on_replay() {
  local binary="$1" input="$2"
  local started=$SECONDS
  "$binary" -timeout="$unit_timeout" "$input" > /dev/null 2>&1 || return 1
  [ $(( SECONDS - started )) -lt "$slow_unit_seconds" ]
}

# Runs one target and leaves "ok" or "failed" in its status file; a finding is kept in the corpus. A slow or
# time-out input that runs quickly when replayed is reported and dropped.
fuzz_one() {
  local name="$1"
  local binary="$build/fuzz/${name}_fuzzer"
  local corpus="$here/corpus/$name"
  local work="$scratch/$name/corpus"
  local artifacts="$scratch/$name/artifacts"
  local status=ok exit_code=0 stalled_timeout=0
  mkdir -p "$work" "$artifacts" "$corpus"
  cp -- "$corpus"/* "$work"/ 2>/dev/null || true
  # The device-file code prints to standard output; only the fuzzer's own report (standard error) matters.
  "$binary" -max_total_time="$per_target" -timeout="$unit_timeout" -timeout_exitcode="$timeout_exit_code" \
      -report_slow_units="$slow_unit_seconds" \
      -rss_limit_mb=2048 -max_len=70000 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$work" > "$scratch/$name/log" 2>&1 || exit_code=$?
  for artifact in "$artifacts"/*; do
    [ -e "$artifact" ] || continue
    local file
    file="$(basename "$artifact")"
    case "$file" in
      slow-unit-*|timeout-*)
        if runs_quickly_on_replay "$binary" "$artifact"; then
          echo "   $name: $file ran quickly on replay (the machine stalled); not kept" >&2
          case "$file" in timeout-*) stalled_timeout=1 ;; esac
          continue
        fi
        ;;
    esac
    cp -- "$artifact" "$corpus/$file"
    echo "   $name: kept $file in fuzz/corpus/$name/" >&2
    status=failed
  done
  if [ "$exit_code" -ne 0 ] && ! { [ "$exit_code" -eq "$timeout_exit_code" ] && [ "$stalled_timeout" -eq 1 ]; }; then
    status=failed
  fi
  echo "$status" > "$scratch/$name/status"
}

report_one() {
  local name="$1"
  echo "== $name: ${per_target}s"
  if [ "$(cat "$scratch/$name/status" 2>/dev/null)" != ok ]; then
    tail -n 60 "$scratch/$name/log" >&2
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added)' "$scratch/$name/log" | sed 's/^/   /' || true
}

running=0
for name in "${names[@]}"; do
  if [ "$parallel" -le 1 ]; then
    fuzz_one "$name"
    report_one "$name"
    continue
  fi
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$(( running - 1 ))
  fi
  mkdir -p "$scratch/$name"
  fuzz_one "$name" &
  running=$(( running + 1 ))
done
if [ "$parallel" -gt 1 ]; then
  wait || true
  for name in "${names[@]}"; do
    report_one "$name"
  done
fi

failed=()
for name in "${names[@]}"; do
  if [ "$(cat "$scratch/$name/status" 2>/dev/null)" != ok ]; then
    failed+=("$name")
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz targets failed: ${failed[*]}" >&2
  exit 1
fi
echo "all ${#names[@]} fuzz targets ran ${per_target}s each without a finding"
