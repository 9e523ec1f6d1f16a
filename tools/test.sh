#!/bin/sh
# The test command: installs what is missing, then two passes over every test
# through ctest:
#   1. the strict build (build-test), where the fuzz targets replay their
#      corpora through the plain corpus driver;
#   2. the same suite built with AddressSanitizer, LeakSanitizer and
#      UndefinedBehaviorSanitizer (build-sanitize, with clang), where the fuzz
#      targets are libFuzzer programs that replay their corpora, and the test
#      of the fuzzing harness runs. Any memory error, leak or undefined
#      behaviour fails the pass.
# The second pass's build runs at the lowest priority while the first pass's
# tests run (many of them wait for children and servers, which leaves cores
# idle); its output follows the first pass's. Its tests start once both are
# done.
# Both build directories are kept and reused by the next run.
# TEVRO_TEST_NO_CLANG=1 builds the second pass as if clang were missing, with
# the default compiler and the fuzz targets on the plain corpus driver
# (build-sanitize-noclang).
set -eu
cd "$(dirname "$0")/.."
tools/setup-packages.sh test
jobs=$(nproc)
# Both passes: line tables only as debug information (what backtraces and
# sanitizer reports read), and lld as the linker where it is installed.
linker=""
if command -v ld.lld >/dev/null 2>&1; then linker=lld; fi
build_options="-DTEVRO_DEBUG_INFO=-g1 -DTEVRO_LINKER=$linker"

build=${TEVRO_TEST_BUILD_DIR:-build-test}
# The strict build (and the package it makes) compiles each layer's files
# together in batches, where clang-tidy reads them; the sanitizer build
# compiles every file on its own, so that a file that misses an #include
# of its own fails there. (The options hold no blanks.)
# shellcheck disable=SC2086
tools/configure.sh "$build" -DTEVRO_STRICT=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVRO_FLAVOUR=demo $build_options \
  -DTEVRO_UNITY_BUILD=ON
cmake --build "$build" -j "$jobs"

# With clang, the test programs' own code is compiled without optimisation
# in the second pass: with the sanitizers it compiles in a third of the time
# of -Og, and clang's warnings do not need the optimiser's flow analysis
# (GCC's -Wmaybe-uninitialized does, so GCC keeps -Og).
if [ -z "${TEVRO_TEST_NO_CLANG:-}" ] && command -v clang++ >/dev/null 2>&1; then
  sanitize_build=${TEVRO_SANITIZE_BUILD_DIR:-build-sanitize}
  set -- -DCMAKE_CXX_COMPILER=clang++ -DTEVRO_FUZZ_ENGINE=libfuzzer -DTEVRO_TEST_OPTIMIZATION=-O0
else
  sanitize_build=${TEVRO_SANITIZE_BUILD_DIR:-build-sanitize-noclang}
  set -- -DTEVRO_FUZZ_ENGINE=driver -DTEVRO_TEST_OPTIMIZATION=-Og
fi
# shellcheck disable=SC2086
tools/configure.sh "$sanitize_build" -DTEVRO_STRICT=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTEVRO_FLAVOUR=demo -DTEVRO_SANITIZE=address,undefined $build_options -DTEVRO_UNITY_BUILD=OFF "$@"
# In a process group of its own (setsid), so that it ends with this script.
# A new session is also a scheduling group of its own where the kernel groups
# by session (autogroup), which would share the cores evenly with the tests
# whatever its nice value: the group itself is given the lowest priority.
sanitize_log="$sanitize_build/test-pass-build.log"
# shellcheck disable=SC2016
setsid sh -c 'echo 19 >/proc/self/autogroup 2>/dev/null; exec nice -n 19 cmake --build "$1" -j "$2"' sh \
  "$sanitize_build" "$jobs" >"$sanitize_log" 2>&1 &
sanitize_pid=$!
trap 'kill -- -$sanitize_pid 2>/dev/null || true' EXIT INT TERM

(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")

echo "== sanitizer pass ($sanitize_build)"
sanitize_status=0
wait "$sanitize_pid" || sanitize_status=$?
trap - EXIT INT TERM
cat "$sanitize_log"
[ "$sanitize_status" -eq 0 ] || exit "$sanitize_status"
. tools/sanitizer-env.sh
# The test programs' own code is unoptimised there, and the sanitizers make
# every frame larger: a deep recursion of the standard library (std::regex
# over a whole run's output) needs more than the usual 8 MiB of stack.
(ulimit -s 65536 2>/dev/null || true
 cd "$sanitize_build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")
