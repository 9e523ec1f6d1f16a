#!/bin/sh
# Takes the README's screenshot of the welcome page: starts the built wizard
# on a private Xvfb display, waits for its window and saves it as PNG.
# Usage: tools/images/screenshot-welcome.sh BUILD_DIR [OUTPUT.png]
# Installs Xvfb, xdotool and imagemagick (import) when they are missing
# (tools/setup-packages.sh screenshots). The host name is answered by a
# stand-in so that the host-name warning does not cover the page.
set -eu
build=${1:?usage: screenshot-welcome.sh BUILD_DIR [OUTPUT.png]}
out=${2:-$(dirname "$0")/../../docs/welcome.png}
program="$build/stage/bin/tevro-corvane"
[ -x "$program" ] || { echo "no program at $program (build first)" >&2; exit 1; }
"$(dirname "$0")/../setup-packages.sh" screenshots

work=$(mktemp -d)
xvfb_pid=""
wizard_pid=""
cleanup() {
  [ -n "$wizard_pid" ] && kill "$wizard_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

. "$(dirname "$0")/display.sh"
start_display 1024x768x24
stand_in_hostname "$work/bin"

DISPLAY=$display LANG=en_US.UTF-8 PATH="$work/bin:$PATH" "$program" >/dev/null 2>&1 &
wizard_pid=$!

window=""
for _ in $(seq 1 50); do
  window=$(DISPLAY=$display xdotool search --name '^tevro-Corvane$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the welcome page did not appear" >&2; exit 1; }
sleep 1
mkdir -p "$(dirname "$out")"
DISPLAY=$display import -window "$window" "$out"
echo "saved $out"
