#!/usr/bin/env bash
# Builds the Release benchmarks and runs them (not part of the test run).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The decode benchmark compares with Debian's ffmpeg program, the stream benchmark with its ffplay
# and sizes the client's window with xdotool (needed here only).
if ! command -v ffmpeg >/dev/null || ! command -v ffplay >/dev/null || ! command -v xdotool >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get install -y -qq --no-install-recommends ffmpeg xdotool
fi

BUILD_DIR=${VELMORA_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF \
  -DVELMORA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$BUILD_DIR" -j "${VELMORA_JOBS:-$(nproc)}"

# Benchmarks that open OpenGL windows need a display: without one they run under a virtual X server.
RUN=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  RUN=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi

for b in "$BUILD_DIR"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "${RUN[@]}" "$b" "$@"
done

# Benchmarks that are scripts (they start the client and other programs and bring their own
# virtual X server): each gets the build directory.
for s in bench/*/*.py; do
  [ -f "$s" ] || continue
  echo "== $(basename "$s" .py)"
  python3 "$s" "$BUILD_DIR"
done
