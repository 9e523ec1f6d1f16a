#!/bin/sh
# The benchmark command: builds every bench_* program in a Release build
# (build-bench, without the tests) and runs each of them. They print figures; none of them fails
# on a missed target.
set -eu
cd "$(dirname "$0")/.."
tools/setup-packages.sh test
build=${TEVRO_BENCH_BUILD_DIR:-build-bench}
tools/configure.sh "$build" -DCMAKE_BUILD_TYPE=Release -DTEVRO_FLAVOUR=demo -DTEVRO_BUILD_TESTS=OFF \
  -DTEVRO_BUILD_BENCHMARKS=ON
cmake --build "$build" -j "$(nproc)"
if ! ls "$build"/bench/bench_* >/dev/null 2>&1; then
  echo "No benchmark programs registered in bench/CMakeLists.txt" >&2
  exit 1
fi
status=0
for program in "$build"/bench/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" || { echo "$(basename "$program") failed with status $?" >&2; status=1; }
done
exit $status
