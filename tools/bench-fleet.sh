#!/bin/sh
# The fleet's benchmark: the wall time of one play of deploy/ansible/site.yml
# on four hosts against one host (goal: four take under 1.5 times as long),
# for the first play, which installs every host, and for the second, which
# finds nothing to do; each on a fresh fleet over real SSH
# (tools/fleet/fleet.py), the best of three rounds. It prints the figures and
# fails on none of them. Needs root.
#
# Ports of the fleet's package server: TEVRO_FLEET_HTTPS_PORT (47444) and
# TEVRO_FLEET_HTTP_PORT (47081); build directory TEVRO_FLEET_BUILD_DIR
# (build-demo-fleet, shared with tools/run.sh --fleet).
set -eu
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "tools/bench-fleet.sh: the fleet needs root (namespaces, OpenSSH servers, root's logins)" >&2
  exit 1
fi
tools/setup-packages.sh fleet
https_port=${TEVRO_FLEET_HTTPS_PORT:-47444}
http_port=${TEVRO_FLEET_HTTP_PORT:-47081}
build=${TEVRO_FLEET_BUILD_DIR:-build-demo-fleet}
tools/fleet/build.sh "$build" "$https_port" "$http_port"
work="$build/fleet-bench"
rm -rf "$work"
exec python3 tools/fleet/fleet.py bench --tree "$build/stage" --serve "$build/demo/serve" --work "$work" \
  --https-port "$https_port" --http-port "$http_port"
