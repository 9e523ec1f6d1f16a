#!/bin/sh
# The benchmark command: builds every bench_* program in a Release build
# (build-bench) and runs each of them. They print figures; none of them fails
# on a missed target.
set -eu
cd "$(dirname "$0")/.."
tools/setup-packages.sh test
build=${TEVRO_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \(bench_[A-Za-z0-9_]*\).*/\1/p' | sort -u)
if [ -z "$targets" ]; then
  echo "No benchmark programs registered in bench/CMakeLists.txt" >&2
  exit 1
fi
for target in $targets; do
  cmake --build "$build" -j "$(nproc)" --target "$target"
done
status=0
for program in "$build"/bench/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" || { echo "$(basename "$program") failed with status $?" >&2; status=1; }
done
exit $status
