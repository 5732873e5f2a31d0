#!/usr/bin/env bash
# Installs what is needed, checks the C++ format, builds the sanitizer test build and runs every test (the replays of
# the fuzz targets' saved inputs among them), then builds the threaded suites with
# ThreadSanitizer and runs them. Any failing test or sanitizer report fails the run. Extra
# arguments go to ctest (e.g. -L fast); VELMORA_SKIP_TSAN=1 leaves out the ThreadSanitizer pass.
set -euo pipefail
cd "$(dirname "$0")/.."

# ThreadSanitizer: the test programs of the suites that run threads (velmora_test target names),
# in a build of their own that compiles only what they need. A suite whose code starts threads of
# its own adds its test program here.
TSAN_SUITES=(runtime_tests protocol_tests tunnel_tests virtualhere_tests nativeclient_tests)

# Stage times: each stage prints its seconds when it ends, and the whole list with the total is
# printed again when the run ends (also when a stage fails), so that a log shows where the time
# goes.
RUN_START=$SECONDS
STAGE_TIMES=()
CURRENT_STAGE=""
STAGE_START=$SECONDS
stage() {
  local name=$1
  shift
  STAGE_START=$SECONDS
  CURRENT_STAGE=$name
  echo "=== stage: $name"
  "$@"
  CURRENT_STAGE=""
  local took=$((SECONDS - STAGE_START))
  STAGE_TIMES+=("$(printf '%-44s %6d s' "$name" "$took")")
  echo "=== stage: $name took $took s"
}
print_stage_times() {
  local status=$?
  echo "=== stage times"
  local line
  for line in "${STAGE_TIMES[@]}"; do echo "  $line"; done
  if [ -n "$CURRENT_STAGE" ]; then
    printf '  %-44s %6d s (failed)\n' "$CURRENT_STAGE" $((SECONDS - STAGE_START))
  fi
  printf '  %-44s %6d s\n' "whole run" $((SECONDS - RUN_START))
  return $status
}
trap print_stage_times EXIT

stage "install" bash scripts/install-deps.sh

# The style is part of the build: a file that differs from scripts/format.sh's output fails the
# run before anything is compiled.
stage "format check" bash scripts/format.sh --check

BUILD_DIR=${VELMORA_TEST_BUILD_DIR:-build/test}
JOBS=${VELMORA_JOBS:-$(nproc)}

# The benchmarks are compiled here as well (not run: bash scripts/bench.sh runs them), so that a
# change that breaks one fails the test command.
build_tests() {
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON \
    -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$BUILD_DIR" -j "$JOBS"
}
stage "build" build_tests

# Every sanitizer report is fatal; leaks are checked at exit.
# intercept_tls_get_addr=0: the sanitizer runtime of clang 14 takes a dynamic TLS block that happens
# to start 16 bytes into a page for one with glibc's old block header, reads the two words before
# it as a range and scans that range when it checks for leaks; the leak checker's tracer then dies
# of a segmentation fault ("Tracer caught signal 11") at the end of a test program that passed, now
# and then (the web engine's and Mesa's threads make many such blocks).
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"

# No session bus: without an address the D-Bus library of Qt's platform plugin forks a helper to
# start one, and under the address sanitizer a child forked from a threaded program can hang for
# ever on the sanitizer's own lock (the client's process tests and the GUI tests).
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-unix:path=/dev/null}

# A failed test runs once more, as a net for a loaded CI machine (ten runs in a row of the GUI
# tests needed no second try on a quiet one); a fault that fails twice still fails, and ctest's
# output shows every test that needed its second run.
CTEST=(ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --repeat until-pass:2 "$@")

# Windows, OpenGL and the web view need a display: run under one virtual X server.
run_tests() {
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "${CTEST[@]}"
  else
    "${CTEST[@]}"
  fi
}
stage "tests" run_tests

if [ "${VELMORA_SKIP_TSAN:-0}" = "1" ]; then exit 0; fi
TSAN_DIR=${VELMORA_TSAN_BUILD_DIR:-build/tsan}
build_tsan() {
  cmake -S . -B "$TSAN_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON -DVELMORA_BUILD_TESTS=ON >/dev/null
  cmake --build "$TSAN_DIR" -j "$JOBS" --target "${TSAN_SUITES[@]}"
}
stage "ThreadSanitizer build" build_tsan

# The first report ends the program with a failure; tests/tsan.supp names the reports that come
# from the uninstrumented system libraries.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
run_tsan_suite() {
  local suite=$1
  local program
  program=$(find "$TSAN_DIR/tests" -type f -name "$suite" | head -n 1)
  if [ -z "$program" ]; then
    echo "ThreadSanitizer: no test program $suite in $TSAN_DIR" >&2
    return 1
  fi
  # Run in its build folder, as ctest runs it.
  (cd "$(dirname "$program")" && "./$suite" --gtest_brief=1)
}
for suite in "${TSAN_SUITES[@]}"; do
  stage "ThreadSanitizer: $suite" run_tsan_suite "$suite"
done
