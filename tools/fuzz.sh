#!/bin/sh
# Fuzzing: runs every fuzz target with libFuzzer for SECONDS each (default
# 60), all targets at the same time up to TEVRO_FUZZ_JOBS (default: the
# number of cores). Not part of the test pass.
#   tools/fuzz.sh [SECONDS]
# The targets are built in the sanitizer build of the test pass
# (build-sanitize, clang with ASan and UBSan). Each starts from its corpus
# in tests/fuzz/corpus/<target>/, which it only reads; the inputs it finds
# new are kept in the scratch directory (TEVRO_FUZZ_SCRATCH, default
# build-sanitize/fuzz-scratch/<target>/new/), findings in .../findings/ and
# the whole output in .../fuzz.log. Prints the runs per target; exits 1 when
# a target reported a finding.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
case "$seconds" in
  ''|*[!0-9]*) echo "usage: tools/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac
tools/setup-packages.sh test
if ! command -v clang++ >/dev/null 2>&1; then
  echo "tools/fuzz.sh needs clang and its fuzzer runtime (tools/setup-packages.sh test installs them)" >&2
  exit 1
fi
build=${TEVRO_FUZZ_BUILD_DIR:-build-sanitize}
jobs=${TEVRO_FUZZ_JOBS:-$(nproc)}
scratch=${TEVRO_FUZZ_SCRATCH:-$build/fuzz-scratch}

tools/configure.sh "$build" -DTEVRO_STRICT=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVRO_FLAVOUR=demo \
  -DTEVRO_SANITIZE=address,undefined -DCMAKE_CXX_COMPILER=clang++ -DTEVRO_FUZZ_ENGINE=libfuzzer
targets=$(cat "$build/tests/fuzz/targets.txt")
programs=""
for target in $targets; do programs="$programs fuzz_$target"; done
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $programs
. tools/sanitizer-env.sh
# Fuzzing leaves out ASan's detection of stack use after return, which slows
# every call by about a third; the test pass replays every corpus with it.
ASAN_OPTIONS="$ASAN_OPTIONS:detect_stack_use_after_return=0"

# The files a target writes for each input (the parsers that read a file)
# go to a directory in memory when there is one: on a disk every file
# written and emptied again costs many times the parse.
memory_dir() {
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then mktemp -d "/dev/shm/tevro-fuzz-$1.XXXXXX"; fi
}

run_target() {
  dir=$scratch/$1
  rm -rf "$dir/findings" "$dir/tmp"
  mkdir -p "$dir/new" "$dir/findings" "$dir/tmp"
  tmp=$(memory_dir "$1") || tmp=""
  [ -n "$tmp" ] || tmp=$dir/tmp
  status=0
  TMPDIR=$tmp "$build/tests/fuzz/fuzz_$1" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/" "$dir/new" "tests/fuzz/corpus/$1" \
    >"$dir/fuzz.log" 2>&1 || status=$?
  [ "$tmp" = "$dir/tmp" ] || rm -rf "$tmp"
  echo "$status" >"$dir/status"
}

echo "Fuzzing $(echo "$targets" | wc -w) targets for $seconds s each, $jobs at a time"
running=0
for target in $targets; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done
wait

result=0
printf '%-16s %14s %10s %8s  %s\n' target runs runs/s new result
for target in $targets; do
  dir=$scratch/$target
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz.log" | tail -n 1)
  [ -n "$runs" ] || runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$dir/fuzz.log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/fuzz.log" | tail -n 1)
  # libFuzzer's own figure is 0 when a run ended within its first second.
  if [ -n "$runs" ] && [ "$seconds" -gt 0 ] && { [ -z "$rate" ] || [ "$rate" = 0 ]; }; then rate=$((runs / seconds)); fi
  new=$(find "$dir/new" -type f | wc -l)
  if [ "$(cat "$dir/status")" = 0 ]; then
    verdict=ok
  else
    verdict="FINDING $(find "$dir/findings" -type f | head -n 1) (see $dir/fuzz.log)"
    result=1
  fi
  printf '%-16s %14s %10s %8s  %s\n' "$target" "${runs:-?}" "${rate:-?}" "$new" "$verdict"
done
exit $result
