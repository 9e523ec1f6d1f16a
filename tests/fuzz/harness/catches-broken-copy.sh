#!/bin/sh
# The test of the fuzzing harness: BROKEN (a fuzz target linked to a
# deliberately broken parser) must report a finding within SECONDS, starting
# from a single plain seed; the input it found must pass GOOD (the same
# target linked to the product's parser), so the finding is the fault's.
# Usage: catches-broken-copy.sh BROKEN GOOD SECONDS WORKDIR
set -eu
broken=$1 good=$2 seconds=$3 work=$4
rm -rf "$work"
mkdir -p "$work/corpus" "$work/tmp"
export TMPDIR="$work/tmp"
printf 'Xfirst line\nsecond line\n' > "$work/corpus/seed"
started=$(date +%s)
if "$broken" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$work/" "$work/corpus" \
     > "$work/fuzz.log" 2>&1; then
  echo "FAIL: the broken splitter was not caught within $seconds s" >&2
  tail -n 5 "$work/fuzz.log" >&2
  exit 1
fi
elapsed=$(( $(date +%s) - started ))
finding=$(ls "$work"/crash-* 2>/dev/null | head -n 1)
if [ -z "$finding" ]; then
  echo "FAIL: the fuzzer stopped without a finding" >&2
  tail -n 20 "$work/fuzz.log" >&2
  exit 1
fi
grep -m 1 "property does not hold" "$work/fuzz.log" || true
echo "caught in $elapsed s: $finding"
"$good" "$finding" > "$work/good.log" 2>&1 || {
  echo "FAIL: the finding also fails against the product's splitter" >&2
  tail -n 20 "$work/good.log" >&2
  exit 1
}
