#!/usr/bin/env bash
# Runs the socket race canary with the suppressions and options of the ThreadSanitizer pass of
# scripts/test.sh and passes only when ThreadSanitizer reported the race between the project's
# close and send.
#   expect-report.sh <canary program> <suppressions file>
set -uo pipefail
program=$1
suppressions=$2
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions"
output=$("$program" 2>&1)
status=$?
printf '%s\n' "$output"
fail() {
  echo "tsan canary: $1" >&2
  exit 1
}
[ "$status" -ne 0 ] || fail "the program ended normally: the race was not reported"
grep -q "WARNING: ThreadSanitizer: data race" <<<"$output" || fail "no data race report"
grep -q "wek::WekWebSocket::close" <<<"$output" || fail "the report does not name WekWebSocket::close"
grep -q "wek::WekWebSocket::send" <<<"$output" || fail "the report does not name WekWebSocket's send"
echo "tsan canary: the race was reported with the suppressions in force"
