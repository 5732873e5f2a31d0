#!/usr/bin/env bash
# Runs the ThreadSanitizer pass of scripts/test.sh (the same suites, suppressions and options, taken
# from that script) several times in a row, stopping at the first run with a report or a failing
# test, and prints each run's wall time. A report that comes now and then shows up here:
#   taskset -c 0,1 bash scripts/tsan-repeat.sh 10      # ten runs on two cores
# Each suite's output goes to build/tsan/repeat/<run>-<suite>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${1:-10}
eval "$(grep '^TSAN_SUITES=' scripts/test.sh)"
eval "$(grep '^export TSAN_OPTIONS=' scripts/test.sh)"
TSAN_DIR=${VELMORA_TSAN_BUILD_DIR:-build/tsan}
JOBS=${VELMORA_JOBS:-$(nproc)}

cmake -S . -B "$TSAN_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON -DVELMORA_BUILD_TESTS=ON >/dev/null
cmake --build "$TSAN_DIR" -j "$JOBS" --target "${TSAN_SUITES[@]}"

LOGS="$PWD/$TSAN_DIR/repeat"
mkdir -p "$LOGS"
for run in $(seq 1 "$RUNS"); do
  started=$(date +%s)
  for suite in "${TSAN_SUITES[@]}"; do
    program=$(find "$TSAN_DIR/tests" -type f -name "$suite" | head -n 1)
    log="$LOGS/$run-$suite.log"
    if ! (cd "$(dirname "$program")" && "./$suite" --gtest_brief=1) >"$log" 2>&1; then
      echo "run $run: $suite failed (log: $log)"
      grep -m 1 -A 40 "WARNING: ThreadSanitizer" "$log" || tail -n 40 "$log"
      exit 1
    fi
  done
  echo "run $run of $RUNS: clean, $(($(date +%s) - started)) s"
done
echo "$RUNS consecutive ThreadSanitizer passes without a report"
