#!/bin/sh
# The test command: installs what is missing, configures the strict build,
# builds everything and runs every test through ctest.
set -eu
cd "$(dirname "$0")/.."
tools/setup-packages.sh test
build=${TEVRO_TEST_BUILD_DIR:-build-test}
cmake -S . -B "$build" -DTEVRO_STRICT=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)"
