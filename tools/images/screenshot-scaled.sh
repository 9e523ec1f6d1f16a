#!/bin/sh
# Takes the README's screenshots of the pages on a screen of high density:
# the built wizard at QT_SCALE_FACTOR=2 (two device pixels to a pixel, so
# that it draws its @2x pictures) on a private Xvfb display, the welcome
# page, and the server options page with the hint of its DHCP question
# opened from the keyboard (F1). Installs Xvfb, xdotool and imagemagick when
# they are missing (tools/setup-packages.sh screenshots).
# Usage: tools/images/screenshot-scaled.sh BUILD_DIR [OUTPUT_DIR]   (default docs/)
# The host name is answered by a stand-in so that the host-name warning does
# not cover the page.
set -eu
cd "$(dirname "$0")/../.."
build=${1:?usage: screenshot-scaled.sh BUILD_DIR [OUTPUT_DIR]}
out=$(mkdir -p "${2:-docs}" && cd "${2:-docs}" && pwd)
program="$build/stage/bin/tevro-corvane"
[ -x "$program" ] || { echo "no program at $program (build first)" >&2; exit 1; }
tools/setup-packages.sh screenshots

work=$(mktemp -d)
xvfb_pid=""
wizard_pid=""
cleanup() {
  [ -n "$wizard_pid" ] && kill "$wizard_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

. tools/images/display.sh
start_display 2400x1500x24
stand_in_hostname "$work/bin"

QT_SCALE_FACTOR=2 LANG=en_US.UTF-8 PATH="$work/bin:$PATH" "$program" >/dev/null 2>&1 &
wizard_pid=$!

window=""
for _ in $(seq 1 50); do
  window=$(xdotool search --onlyvisible --name '^tevro-Corvane$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the welcome page did not appear" >&2; exit 1; }
sleep 1
import -window "$window" "$out/welcome-2x.png"
echo "saved $out/welcome-2x.png"

# Return on the welcome page and in the distribution dialog: the server
# options, the focus on the DHCP question; F1 shows its hint.
xdotool key Return
sleep 1.2
xdotool key Return
sleep 1.2
xdotool key F1
sleep 1
# The page and its hint, which may reach beyond the page: the whole screen,
# cut to what is not the empty (black) screen.
import -window root "$work/screen.png"
convert "$work/screen.png" -trim +repage "$out/server-options-hint-2x.png"
echo "saved $out/server-options-hint-2x.png"
