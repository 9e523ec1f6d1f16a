#!/bin/sh
# Builds the Debian package and the tarball the way a release is built
# (release flavour, strict), with the demo setup package as the delivered
# default package and a signing key of the tests as the trusted keyring, for
# the delivery tests (without clang-tidy, which the strict build ran on the
# same code). Its package servers and interpreter repository are on loopback,
# at two ports that were free when they were chosen, so that the tests can run
# the installed program against a server of their own there; its logs go to
# a directory of the tests.
#
# Usage: build-package.sh SOURCE_DIR WORK_DIR MAINTAINER [CMAKE_ARGS...]
#   WORK_DIR/input/l-tevro-server_VERSION/   the default package given to the build
#   WORK_DIR/signing/                        the key: keyring.gpg given to the build,
#                                            signing-key.gpg (made once, then kept)
#   WORK_DIR/build/                          the build; the .deb and .tar.gz lie in it
#   WORK_DIR/ports                           "HTTPS_PORT HTTP_PORT" of the build
#   WORK_DIR/log/                            the log directory of the built program
# The build directory is kept, so the next test pass builds only what changed;
# new ports (and a new build of the program) only when one of them is taken.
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

# Ports below the range the system hands out for port 0 (which the other
# tests' servers take), starting from a place of this work directory's own.
free() { python3 "$source_dir/tools/demo/serve.py" --check-ports "$1" "$2" 2>/dev/null; }
https_port=""
http_port=""
[ -f "$work/ports" ] && read -r https_port http_port <"$work/ports"
if [ -z "$http_port" ] || ! free "$https_port" "$http_port"; then
  start=$(( $(printf '%s' "$work" | cksum | cut -d' ' -f1) % 5000 ))
  found=""
  for i in $(seq 0 199); do
    https_port=$(( 20000 + (start + i * 7) % 10000 ))
    http_port=$(( https_port + 1 ))
    if free "$https_port" "$http_port"; then found=1; break; fi
  done
  [ -n "$found" ] || { echo "$0: no two free ports found for the package's servers" >&2; exit 1; }
  echo "$https_port $http_port" >"$work/ports"
fi

rm -f "$work"/build/tevro-corvane_*.deb "$work"/build/tevro-corvane-*.tar.gz
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DTEVRO_STRICT=ON -DTEVRO_BUILD_TESTS=OFF -DTEVRO_CLANG_TIDY=OFF \
  "-DTEVRO_DEFAULT_PACKAGE=$work/input/l-tevro-server_$version" "-DTEVRO_TRUSTED_KEYRING=$work/signing/keyring.gpg" \
  "-DTEVRO_PACKAGE_MAINTAINER=$maintainer" "-DTEVRO_DEFAULT_LOG_DIR=$work/log/" \
  "-DTEVRO_PACKAGE_SERVER_URL_43=127.0.0.1:$https_port/testing/linux/localboot/" \
  "-DTEVRO_PACKAGE_SERVER_URL_42=127.0.0.1:$https_port/tevro4.2/testing/packages/linux/localboot/" \
  "-DTEVRO_SCRIPT_INTERPRETER_REPOSITORY=http://127.0.0.1:$http_port/repositories/home:/tevro:/4.2:/testing/xUbuntu_22.04/" \
  "$@" >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "$(nproc)" --target package
