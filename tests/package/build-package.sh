#!/bin/sh
# Builds the Debian package and the tarball the way a release is built
# (release flavour, strict), with the demo setup package as the delivered
# default package and a signing key of the tests as the trusted keyring, for
# the delivery tests.
#
# Usage: build-package.sh SOURCE_DIR WORK_DIR MAINTAINER [CMAKE_ARGS...]
#   WORK_DIR/input/l-tevro-server_VERSION/   the default package given to the build
#   WORK_DIR/signing/                        the key: keyring.gpg given to the build,
#                                            signing-key.gpg (made once, then kept)
#   WORK_DIR/build/                          the build; the .deb and .tar.gz lie in it
# The build directory is kept, so the next test pass builds only what changed.
set -eu
[ $# -ge 3 ] || { echo "usage: $0 SOURCE_DIR WORK_DIR MAINTAINER [CMAKE_ARGS...]" >&2; exit 2; }
source_dir=$1
work=$2
maintainer=$3
shift 3
version=4.3.1.5-1
mkdir -p "$work"
rm -rf "$work/input"
sh "$source_dir/tools/demo/make-package.sh" "$work/input" "$version" success --dir-only >/dev/null
[ -s "$work/signing/keyring.gpg" ] ||
  sh "$source_dir/tools/demo/signing.sh" make-key "$work/signing" "tevro-Corvane delivery test key <delivery-test@tevro.example.org>"
rm -f "$work"/build/tevro-corvane_*.deb "$work"/build/tevro-corvane-*.tar.gz
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DTEVRO_STRICT=ON -DTEVRO_BUILD_TESTS=OFF \
  "-DTEVRO_DEFAULT_PACKAGE=$work/input/l-tevro-server_$version" "-DTEVRO_TRUSTED_KEYRING=$work/signing/keyring.gpg" \
  "-DTEVRO_PACKAGE_MAINTAINER=$maintainer" \
  "$@" >"$work/configure.log"
cmake --build "$work/build" -j "$(nproc)" --target package
