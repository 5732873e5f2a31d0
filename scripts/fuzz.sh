#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (build/fuzz) and fuzzes each for the given
# number of seconds (default 300), starting from its committed seeds in fuzz/corpus/<target>/
# (and its words in fuzz/dict/<target>.dict where there are some).
# Inputs that grow coverage go to build/fuzz/corpus/<target>/ (kept between runs); crashes and
# broken properties are saved in build/fuzz/findings/<target>/, which the test command then
# replays until they are mended. Exits non-zero when any target produced a finding.
#
#   bash scripts/fuzz.sh            # every target, 300 s each
#   bash scripts/fuzz.sh 60 h264    # one target, 60 s
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${1:-300}
shift || true
BUILD_DIR=${VELMORA_FUZZ_BUILD_DIR:-build/fuzz}
JOBS=${VELMORA_JOBS:-$(nproc)}

bash scripts/install-deps.sh

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_BUILD_FUZZERS=ON -DVELMORA_BUILD_TESTS=OFF >/dev/null

mapfile -t TARGETS < "$BUILD_DIR/fuzz-targets.txt"
if [ $# -gt 0 ]; then TARGETS=("$@"); fi
cmake --build "$BUILD_DIR" -j "$JOBS" --target $(printf 'fuzz_%s ' "${TARGETS[@]}")

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"

found=0
for target in "${TARGETS[@]}"; do
  [ -n "$target" ] || continue
  corpus="$BUILD_DIR/corpus/$target"
  findings="$BUILD_DIR/findings/$target"
  mkdir -p "$corpus" "$findings"
  # A target's words (fuzz/dict/<target>.dict), when it has them, seed the mutations.
  dict=()
  if [ -f "fuzz/dict/$target.dict" ]; then dict=("-dict=fuzz/dict/$target.dict"); fi
  echo "fuzz: $target for ${SECONDS_PER_TARGET}s"
  if ! "$BUILD_DIR/fuzz/fuzz_$target" "$corpus" "fuzz/corpus/$target" "${dict[@]}" \
      -max_total_time="$SECONDS_PER_TARGET" -max_len=65536 -timeout=30 -rss_limit_mb=4096 \
      -artifact_prefix="$findings/" -print_final_stats=1 >"$BUILD_DIR/$target.log" 2>&1; then
    echo "fuzz: $target FOUND A FAULT, see $BUILD_DIR/$target.log and $findings/"
    found=1
  fi
done
exit $found
