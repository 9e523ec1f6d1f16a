#!/bin/sh
# The benchmark command: builds every bench_* program in a Release build
# (build-bench, without the tests) and runs each of them. They print figures
# ("figure: NAME: VALUE UNIT (target ...)" for those with a target); none of
# them fails on a missed target. TEVRO_BUILD_JOBS sets the build's jobs (default: all cores).
#
#   tools/bench.sh                      build and run every benchmark once
#   tools/bench.sh --against [COMMIT] [ROUNDS]
#       also builds the same benchmark sources against COMMIT (default
#       b4025a1) in a git worktree in a scratch directory
#       (TEVRO_BENCH_BASE_DIR, default /tmp/tevro-bench-base-COMMIT), runs
#       the old and the new programs alternately ROUNDS times (default 3)
#       and prints a table of every figure: its target, the median of the
#       old runs and of the new runs.
set -eu
cd "$(dirname "$0")/.."
tools/setup-packages.sh test
build=${TEVRO_BENCH_BUILD_DIR:-build-bench}
configure_and_build() {
  tools/configure.sh "$1" -DCMAKE_BUILD_TYPE=Release -DTEVRO_FLAVOUR=demo -DTEVRO_BUILD_TESTS=OFF \
    -DTEVRO_BUILD_BENCHMARKS=ON
  cmake --build "$1" -j "${TEVRO_BUILD_JOBS:-$(nproc)}"
}
configure_and_build "$build"
if ! ls "$build"/bench/bench_* >/dev/null 2>&1; then
  echo "No benchmark programs registered in bench/CMakeLists.txt" >&2
  exit 1
fi

if [ "${1:-}" != "--against" ]; then
  status=0
  for program in "$build"/bench/bench_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    echo "== $(basename "$program")"
    "$program" || { echo "$(basename "$program") failed with status $?" >&2; status=1; }
  done
  exit $status
fi

commit=${2:-b4025a1}
rounds=${3:-3}
base=${TEVRO_BENCH_BASE_DIR:-/tmp/tevro-bench-base-$commit}
if [ ! -e "$base/.git" ]; then
  git worktree add --detach "$base" "$commit" >/dev/null
fi
# The same benchmark sources, built against the old code.
rm -rf "$base/bench"
cp -R bench "$base/bench"
(cd "$base" && configure_and_build build-bench)

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
echo "== load before: $(cut -d' ' -f1-3 /proc/loadavg)"
round=1
while [ "$round" -le "$rounds" ]; do
  for program in "$build"/bench/bench_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    name=$(basename "$program")
    for side in old new; do
      if [ "$side" = old ]; then bin="$base/build-bench/bench/$name"; else bin=$program; fi
      echo "== round $round, $name, $side"
      "$bin" >"$results/$side.$name.$round" 2>/dev/null || echo "$name ($side) failed" >&2
    done
  done
  round=$((round + 1))
done
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$results" "$commit" <<'EOF'
import collections, os, re, statistics, sys
results, commit = sys.argv[1], sys.argv[2]
pattern = re.compile(r"figure: (.*?): (-?[0-9.]+) ?([^(]*?) \((.*)\)$")
values = collections.OrderedDict()
for side in ("new", "old"):
    for name in sorted(os.listdir(results)):
        if not name.startswith(side + "."):
            continue
        for line in open(os.path.join(results, name), errors="replace"):
            m = pattern.search(line.strip())
            if m:
                entry = values.setdefault((m.group(1), m.group(3)), {"old": [], "new": [], "target": m.group(4)})
                entry[side].append(float(m.group(2)))
print("| figure | unit | target | %s | now |" % commit)
print("|---|---|---|---|---|")
for (figure, unit), entry in values.items():
    cell = lambda v: "%.2f" % statistics.median(v) if v else "-"
    print("| %s | %s | %s | %s | %s |" % (figure, unit, entry["target"], cell(entry["old"]), cell(entry["new"])))
EOF
