#!/bin/sh
# The run command: sets up and runs a complete demo installation of the
# wizard on this desktop, with nothing from the internet.
#
#   tools/run.sh                       the wizard
#   tools/run.sh --check FILE ...      the demo program without a window, with
#   tools/run.sh --answers FILE ...    these options (no display needed)
#   tools/run.sh --playbook [ANSIBLE OPTIONS...]
#                                      deploy/ansible/site.yml against this
#                                      machine (deploy/ansible/inventory.demo.yml)
#                                      with the demo's program tree
#   tools/run.sh --fleet               four hosts on this machine over real SSH
#                                      (tools/fleet/fleet.py), rolled out with
#                                      deploy/ansible/site.yml; needs root
#   tools/run.sh --help                its usage, without building
#
# - installs the missing Debian packages (tools/setup-packages.sh run),
# - builds the demo flavour in build-demo-flavour/ (TEVRO_RUN_BUILD_DIR): the
#   package servers are https://127.0.0.1:HTTPS_PORT/..., the interpreter
#   repository is http://127.0.0.1:HTTP_PORT/... (the interpreter download
#   runs through sudo, which resets the environment and with it WGETRC),
# - makes a throw-away certificate authority and server certificate and hands
#   the CA to the wizard's wget through WGETRC,
# - serves the demo interpreter and a newer demo setup package on 127.0.0.1,
#   while the older demo package is delivered beside the program; each file
#   takes TEVRO_DEMO_THROTTLE seconds (default 3, 0 for full speed) so that
#   the downloads can be watched,
# - starts the wizard (or runs the options, or the playbook) and stops the
#   server when it ends.
# Ports: 47443 (https) and 47080 (http), or TEVRO_DEMO_HTTPS_PORT and
# TEVRO_DEMO_HTTP_PORT. The exit status is the wizard's (the program's, the
# playbook's).
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)

usage() {
  cat <<EOF
Usage: tools/run.sh                             the wizard on this desktop
       tools/run.sh --check FILE [OPTION...]    the demo program without a window,
       tools/run.sh --answers FILE [OPTION...]  with these options (no display needed;
                                                tevro-corvane --help lists them)
       tools/run.sh --playbook [ANSIBLE OPTION...]
                                                deploy/ansible/site.yml against this
                                                machine (deploy/ansible/inventory.demo.yml)
       tools/run.sh --fleet                     a fleet of four hosts on this machine, each an
                                                OpenSSH server in namespaces of its own, rolled
                                                out with deploy/ansible/site.yml (needs root)
       tools/run.sh --help                      this text, without building anything

A complete demo installation with nothing from the internet: installs the
missing Debian packages, builds the demo flavour, serves the demo interpreter
and a newer demo setup package on 127.0.0.1 with a throw-away certificate
authority, runs the wizard (the program, the playbook) and stops the server
when it ends. The exit status is the wizard's (the program's, the playbook's).

Environment:
  TEVRO_DEMO_HTTPS_PORT  port of the package servers (default 47443)
  TEVRO_DEMO_HTTP_PORT   port of the interpreter repository, plain HTTP
                         (default 47080)
  TEVRO_DEMO_THROTTLE    seconds each served file takes, so that the downloads
                         can be watched (default 3; 0 for full speed)
  TEVRO_RUN_BUILD_DIR    the build directory (default build-demo-flavour)
  TEVRO_FLEET_HTTPS_PORT, TEVRO_FLEET_HTTP_PORT
                         the fleet's package server (default 47444 and 47081)
  TEVRO_FLEET_BUILD_DIR  the fleet's build directory (default build-demo-fleet)
EOF
}

mode=wizard
case "${1:-}" in
  --help|-h) usage; exit 0 ;;
  --playbook) mode=playbook; shift ;;
  --fleet) mode=fleet; shift ;;
  -*) mode=program ;;
  "") ;;
  *) usage >&2; exit 2 ;;
esac

if [ "$mode" = wizard ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "tools/run.sh: the wizard needs a graphical desktop, but no display is set (neither DISPLAY nor WAYLAND_DISPLAY): run this command in a terminal of a desktop session, or log in with X forwarding (ssh -X user@host) and run it there. Without a display: tools/run.sh --check FILE or --answers FILE (see the README, \"Installing many servers\")." >&2
  exit 1
fi

if [ "$mode" = fleet ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "tools/run.sh: the fleet needs root: it makes namespaces, starts OpenSSH servers and logs in as root. Run it as root on a machine you may do that on." >&2
    exit 1
  fi
  tools/setup-packages.sh fleet
  https_port=${TEVRO_FLEET_HTTPS_PORT:-47444}
  http_port=${TEVRO_FLEET_HTTP_PORT:-47081}
  if ! python3 tools/demo/serve.py --check-ports "$https_port" "$http_port"; then
    echo "tools/run.sh: choose free ports with TEVRO_FLEET_HTTPS_PORT=... TEVRO_FLEET_HTTP_PORT=... tools/run.sh --fleet" >&2
    exit 1
  fi
  build=${TEVRO_FLEET_BUILD_DIR:-build-demo-fleet}
  echo "Building the fleet's program in $build ..."
  tools/fleet/build.sh "$build" "$https_port" "$http_port"
  work="$build/fleet-run"
  rm -rf "$work"
  status=0
  python3 tools/fleet/fleet.py demo --tree "$build/stage" --serve "$build/demo/serve" --work "$work" \
    --https-port "$https_port" --http-port "$http_port" || status=$?
  echo "The fleet demo ended with exit status $status; every host, its namespaces and processes are gone."
  exit "$status"
fi

if [ "$mode" = playbook ]; then tools/setup-packages.sh playbook; else tools/setup-packages.sh run; fi

https_port=${TEVRO_DEMO_HTTPS_PORT:-47443}
http_port=${TEVRO_DEMO_HTTP_PORT:-47080}
throttle=${TEVRO_DEMO_THROTTLE:-3}
# The server's own bind decides (with address reuse, so the closing
# connections of a demo that just ended do not hold the ports).
if ! python3 tools/demo/serve.py --check-ports "$https_port" "$http_port"; then
  echo "tools/run.sh: choose free ports with TEVRO_DEMO_HTTPS_PORT=... TEVRO_DEMO_HTTP_PORT=... tools/run.sh" >&2
  exit 1
fi

build=${TEVRO_RUN_BUILD_DIR:-build-demo-flavour}
echo "Building the demo flavour in $build ..."
tools/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVRO_BUILD_TESTS=OFF \
  -DTEVRO_FLAVOUR=demo -DTEVRO_DEFAULT_PACKAGE= -DTEVRO_TRUSTED_KEYRING= \
  "-DTEVRO_PACKAGE_SERVER_URL_43=127.0.0.1:$https_port/testing/linux/localboot/" \
  "-DTEVRO_PACKAGE_SERVER_URL_42=127.0.0.1:$https_port/tevro4.2/testing/packages/linux/localboot/" \
  "-DTEVRO_SCRIPT_INTERPRETER_REPOSITORY=http://127.0.0.1:$http_port/repositories/home:/tevro:/4.2:/testing/xUbuntu_22.04/"
cmake --build "$build" -j "$(nproc)" --target tevro-corvane tevro_demo
build=$(cd "$build" && pwd)

state="$build/demo-run"
rm -rf "$state"
mkdir -p "$state"
sh tools/demo/make-certs.sh "$state/certs" >/dev/null
printf 'ca_certificate=%s\n' "$state/certs/ca.pem" >"$state/wgetrc"
WGETRC="$state/wgetrc"
export WGETRC

server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
trap stop_server EXIT
trap 'stop_server; exit 130' INT
trap 'stop_server; exit 143' TERM

mkfifo "$state/ports"
python3 tools/demo/serve.py --root "$build/demo/serve" --cert "$state/certs/server.pem" \
  --key "$state/certs/server.key" --https-port "$https_port" --http-port "$http_port" \
  --throttle "$throttle" >"$state/ports" 2>"$state/server.log" &
server_pid=$!
if ! IFS= read -r ports <"$state/ports"; then
  echo "tools/run.sh: the demo package server did not start; see $state/server.log" >&2
  exit 1
fi
echo "Demo package server on 127.0.0.1: $ports (log: $state/server.log)"

if [ "$mode" = program ]; then
  status=0
  "$build/stage/bin/tevro-corvane" "$@" || status=$?
  stop_server
  echo "tevro-corvane $1 ended with exit status $status."
  exit "$status"
fi
if [ "$mode" = playbook ]; then
  echo "Running deploy/ansible/site.yml against this machine: the demo's program tree goes to"
  echo "$state/installed and its answers file to $state/tevro-answers.conf."
  status=0
  ansible-playbook -i deploy/ansible/inventory.demo.yml deploy/ansible/site.yml \
    -e "tevro_program_tree=$build/stage" -e "tevro_install_dir=$state/installed" \
    -e "tevro_answers_path=$state/tevro-answers.conf" -e "tevro_wgetrc=$WGETRC" "$@" || status=$?
  stop_server
  echo "The playbook ended with exit status $status."
  exit "$status"
fi

cat <<EOF
Starting the wizard. Answer its pages, press Finish on the overview and authenticate
with your sudo password (or root's). With those rights the demo run, like a real one,
- creates and removes /root/testDir (the proof of the password),
- runs the distribution's package manager: on Debian 12 apt --assume-yes update and
  apt install of wget, tar, cpio and gzip (this command installed them already),
- fetches the demo interpreter into a directory of root's own, /root/tevro-script.*
  (removed at the end),
- unpacks the served demo package and writes properties.conf in $build/stage,
- lets the demo setup script write /var/log/tevro-corvane-l-tevro-server.log as root.
It installs no tevro-server. To leave out the package-manager steps, correct the
distribution on the distribution page to: OracleServer 8.9
EOF

status=0
"$build/stage/bin/tevro-corvane" || status=$?
stop_server
echo "The wizard ended with exit status $status."
exit "$status"
