#!/usr/bin/env bash
# Formats the tracked C++ files with clang-format-14 and the project's .clang-format.
#   bash scripts/format.sh           rewrites every file that differs
#   bash scripts/format.sh --check   changes nothing; lists the files that differ and fails if any
set -euo pipefail

cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$CLANG_FORMAT" >/dev/null 2>&1; then
  echo "format.sh: $CLANG_FORMAT not found (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

CHECK=0
case "${1:-}" in
  --check) CHECK=1 ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

mapfile -d '' FILES < <(git ls-files -z -- '*.cpp' '*.h' '*.cc' '*.hpp')
if [ "${#FILES[@]}" -eq 0 ]; then exit 0; fi

if [ "$CHECK" = "0" ]; then
  printf '%s\0' "${FILES[@]}" | xargs -0 -n 50 "$CLANG_FORMAT" -i --style=file
  exit 0
fi

# Fifty files per clang-format run and a few runs at once (one run per file spent most of the
# time starting the program); each difference is reported as "<file>:<line>:<column>: error:".
mapfile -t DIFFERING < <(printf '%s\0' "${FILES[@]}" |
  xargs -0 -n 50 -P "${VELMORA_JOBS:-4}" "$CLANG_FORMAT" --style=file --dry-run -Werror 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [ "${#DIFFERING[@]}" -gt 0 ]; then
  echo "These files differ from the project's format (run: bash scripts/format.sh):" >&2
  printf '  %s\n' "${DIFFERING[@]}" >&2
  exit 1
fi
