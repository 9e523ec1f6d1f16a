#!/bin/sh
# Builds the program the fleet rolls out (tools/run.sh --fleet,
# tools/bench-fleet.sh): the demo flavour, as a release is built (no
# debugging information), whose package servers and interpreter repository
# are the fleet's package server by name, packages.fleet.example.org, on the
# given ports; each host of the fleet resolves that name itself.
#
# Usage: tools/fleet/build.sh BUILD_DIR HTTPS_PORT HTTP_PORT
set -eu
[ $# -eq 3 ] || { echo "usage: $0 BUILD_DIR HTTPS_PORT HTTP_PORT" >&2; exit 2; }
build=$1
https_port=$2
http_port=$3
cd "$(dirname "$0")/../.."
name=packages.fleet.example.org
tools/configure.sh "$build" -DCMAKE_BUILD_TYPE=Release -DTEVRO_BUILD_TESTS=OFF \
  -DTEVRO_FLAVOUR=demo -DTEVRO_DEFAULT_PACKAGE= -DTEVRO_TRUSTED_KEYRING= -DTEVRO_DEMO_PAUSE=0 \
  "-DTEVRO_PACKAGE_SERVER_URL_43=$name:$https_port/testing/linux/localboot/" \
  "-DTEVRO_PACKAGE_SERVER_URL_42=$name:$https_port/tevro4.2/testing/packages/linux/localboot/" \
  "-DTEVRO_SCRIPT_INTERPRETER_REPOSITORY=http://$name:$http_port/repositories/home:/tevro:/4.2:/testing/xUbuntu_22.04/"
cmake --build "$build" -j "$(nproc)" --target tevro-corvane tevro_demo
