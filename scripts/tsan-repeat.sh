#!/usr/bin/env bash
# Runs the ThreadSanitizer pass of scripts/test.sh (the same suites, suppressions and options, taken
# from that script) several times in a row, stopping at the first ThreadSanitizer report, and
# prints each run's wall time. A test that fails without a report is listed and the runs go on (on
# a loaded machine a test with a time bound may fail; that is not what is counted here). A report
# that comes now and then shows up here:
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
failing_runs=0
for run in $(seq 1 "$RUNS"); do
  started=$(date +%s)
  failed=""
  for suite in "${TSAN_SUITES[@]}"; do
    program=$(find "$TSAN_DIR/tests" -type f -name "$suite" | head -n 1)
    log="$LOGS/$run-$suite.log"
    if ! (cd "$(dirname "$program")" && "./$suite" --gtest_brief=1) >"$log" 2>&1; then
      if grep -q "WARNING: ThreadSanitizer" "$log"; then
        echo "run $run: ThreadSanitizer report in $suite (log: $log)"
        grep -m 1 -A 60 "WARNING: ThreadSanitizer" "$log"
        exit 1
      fi
      failed="$failed $suite($(grep -h '^\[  FAILED  \] [A-Za-z]' "$log" | sed 's/^\[  FAILED  \] //; s/ (.*//' | tr '\n' ' '))"
    fi
  done
  if [ -n "$failed" ]; then
    failing_runs=$((failing_runs + 1))
    echo "run $run of $RUNS: no report, failing tests:$failed $(($(date +%s) - started)) s"
  else
    echo "run $run of $RUNS: clean, $(($(date +%s) - started)) s"
  fi
done
echo "$RUNS consecutive ThreadSanitizer passes without a report ($failing_runs with a failing test)"
