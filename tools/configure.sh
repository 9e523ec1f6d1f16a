#!/bin/sh
# Configures a build directory the way every command of tools/ does:
#   tools/configure.sh BUILD_DIR [cmake options...]
# Ninja is the generator when it is installed (a directory made earlier with
# another generator keeps that one), and ccache compiles when it is installed.
# Prints nothing but CMake's warnings and errors.
set -eu
[ $# -ge 1 ] || { echo "usage: tools/configure.sh BUILD_DIR [cmake options...]" >&2; exit 2; }
build=$1
shift
cd "$(dirname "$0")/.."
set -- -S . -B "$build" "$@"
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  set -- "$@" -G Ninja
fi
if command -v ccache >/dev/null 2>&1; then
  set -- "$@" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
cmake "$@" >/dev/null
