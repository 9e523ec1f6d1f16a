#!/bin/sh
# Lays out the project's C++ files with the pinned .clang-format (Debian 12's
# clang-format). --check changes nothing and lists the files that differ
# (exit 1 when there is one).
set -eu
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format.sh: clang-format is not installed (apt-get install clang-format)" >&2; exit 2; }
files=$(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  differ=""
  for f in $files; do
    clang-format --style=file "$f" | cmp -s - "$f" || differ="$differ $f"
  done
  [ -z "$differ" ] && exit 0
  echo "Not laid out as .clang-format says:$differ" | tr ' ' '\n' >&2
  exit 1
fi
# shellcheck disable=SC2086
clang-format --style=file -i $files
