#!/bin/sh
# The package command: builds the Debian package and the release tarball of
# the release flavour in one go (installs the missing build packages,
# configures, builds, packs).
#
#   tools/package.sh DEFAULT_PACKAGE KEYRING [CMAKE_OPTIONS...]
#       A release: DEFAULT_PACKAGE is the real default setup package (an
#       l-tevro-server_VERSION directory or l-tevro-server_VERSION.tevro
#       archive), KEYRING the public keyring of the release signing key. The
#       product servers are those of CMakeLists.txt unless CMAKE_OPTIONS
#       override them (-DTEVRO_PACKAGE_MAINTAINER="Name <address>" and the
#       like go there too).
#   tools/package.sh --try [CMAKE_OPTIONS...]
#       A package to try the delivery with on a test machine: the demo setup
#       package (whose script installs nothing) and a throw-away key made for
#       this build alone, whose secret part is gone before the build starts
#       (nothing is signed with it), so the package trusts a key nobody holds.
#       The package and the tarball say what they are: "~try" after the
#       version in their names, and a description that says so. Everything
#       but the installation run works as in a release; without the product
#       servers the run ends as a failed installation, and says so.
#
# Builds in build-package/ (TEVRO_PACKAGE_BUILD_DIR) and prints the paths of
# the .deb and the .tar.gz.
set -eu
usage() {
  echo "usage: tools/package.sh DEFAULT_PACKAGE KEYRING [CMAKE_OPTIONS...] | tools/package.sh --try [CMAKE_OPTIONS...]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
cd "$(dirname "$0")/.."
build=${TEVRO_PACKAGE_BUILD_DIR:-build-package}

tools/setup-packages.sh build
mkdir -p "$build"
build=$(cd "$build" && pwd)

if [ "$1" = "--try" ]; then
  shift
  try="$build/try"
  rm -rf "$try/input"
  sh tools/demo/make-package.sh "$try/input" 4.3.1.5-1 success --dir-only >/dev/null
  # A new key for every build; its secret part never leaves signing.sh.
  rm -rf "$try/signing"
  sh tools/demo/signing.sh make-public-key "$try/signing" "tevro-Corvane try-out key <try-out@tevro.example.org>" \
    >/dev/null
  default_package="$try/input/l-tevro-server_4.3.1.5-1"
  keyring="$try/signing/keyring.gpg"
  set -- -DTEVRO_TRY_OUT=ON "$@"
  echo "tools/package.sh: a try-out package: the demo setup package (it installs nothing) and a throw-away key." >&2
else
  [ $# -ge 2 ] || usage
  default_package=$(realpath -e -- "$1") || { echo "tools/package.sh: no default setup package at $1" >&2; exit 1; }
  keyring=$(realpath -e -- "$2") || { echo "tools/package.sh: no keyring at $2" >&2; exit 1; }
  shift 2
  set -- -DTEVRO_TRY_OUT=OFF "$@"
fi

rm -f "$build"/tevro-corvane_*.deb "$build"/tevro-corvane-*.tar.gz
tools/configure.sh "$build" -DCMAKE_BUILD_TYPE=Release -DTEVRO_BUILD_TESTS=OFF -DTEVRO_FLAVOUR=release \
  "-DTEVRO_DEFAULT_PACKAGE=$default_package" "-DTEVRO_TRUSTED_KEYRING=$keyring" "$@"
cmake --build "$build" -j "$(nproc)" --target package >"$build/package.log" 2>&1 ||
  { tail -n 40 "$build/package.log" >&2; echo "tools/package.sh: the build failed; see $build/package.log" >&2; exit 1; }
ls "$build"/tevro-corvane_*.deb "$build"/tevro-corvane-*.tar.gz
