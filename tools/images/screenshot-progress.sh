#!/bin/sh
# Takes the README's screenshots of the progress page from the real program
# (once the run is over it is the result page, with the result dialog beside
# it; the failed English run is also taken with the dialog, as
# result-failure-en.png):
# the demo flavour built by tools/run.sh, its demo package server on
# loopback (throttled, as the run command serves it), on a private Xvfb
# display, driven through its pages with xdotool, for one successful and one
# failed run (the served tree without the interpreter), in English and
# German. Runs as root (the password page's proof of root rights then needs
# no real password).
# Usage: tools/images/screenshot-progress.sh [BUILD_DIR [OUTPUT_DIR]]
#   BUILD_DIR   the demo flavour of tools/run.sh (default build-demo-flavour)
#   OUTPUT_DIR  default docs/
# Installs Xvfb, xdotool and imagemagick (import) when they are missing
# (tools/setup-packages.sh screenshots).
set -eu
cd "$(dirname "$0")/../.."
top=$(pwd)
build=$(cd "${1:-build-demo-flavour}" && pwd)
out=$(mkdir -p "${2:-docs}" && cd "${2:-docs}" && pwd)
program="$build/stage/bin/tevro-corvane"
[ -x "$program" ] || { echo "no program at $program (run tools/run.sh once to build it)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "run this as root" >&2; exit 1; }
tools/setup-packages.sh screenshots
https_port=$(sed -n 's|^TEVRO_PACKAGE_SERVER_URL_43:STRING=127.0.0.1:\([0-9]*\)/.*|\1|p' "$build/CMakeCache.txt")
http_port=$(sed -n 's|^TEVRO_SCRIPT_INTERPRETER_REPOSITORY:STRING=http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$build/CMakeCache.txt")
[ -n "$https_port" ] && [ -n "$http_port" ] || { echo "$build is not the demo flavour of tools/run.sh" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
wizard_pid=""
server_pid=""
cleanup() {
  for pid in "$wizard_pid" "$server_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

. tools/images/display.sh
start_display 1280x1024x24

sh tools/demo/make-certs.sh "$work/certs" >/dev/null
printf 'ca_certificate=%s\n' "$work/certs/ca.pem" >"$work/wgetrc"
export WGETRC="$work/wgetrc"
stand_in_hostname "$work/bin"

# Waits for a window whose name matches; prints its id.
window() {
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  echo "no window $1" >&2
  return 1
}

# The visible window of the run named "tevro-Corvane Gui": the progress page
# ("page", 560 pixels wide, wider by a scroll bar when its content scrolls)
# or the result dialog beside it ("other").
pages() {
  for id in $(xdotool search --onlyvisible --class tevro-corvane 2>/dev/null); do
    [ "$(xdotool getwindowname "$id")" = "tevro-Corvane Gui" ] || continue
    width=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
    if [ "$width" -ge 560 ] && [ "$width" -le 590 ]; then
      [ "$1" = page ] && { echo "$id"; return 0; }
    else
      [ "$1" = other ] && { echo "$id"; return 0; }
    fi
  done
  return 0
}

# Clicks the point x,y of a window.
click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.7
}

# One run: LANG, the served tree, the output file, and the file of the page
# with the dialog beside it (empty: none).
shoot() {
  lang=$1 served=$2 file=$3 both=${4:-}
  python3 tools/demo/serve.py --root "$served" --cert "$work/certs/server.pem" --key "$work/certs/server.key" \
    --https-port "$https_port" --http-port "$http_port" --throttle 3 >"$work/ports" 2>/dev/null &
  server_pid=$!
  sleep 1.5
  LANG=$lang PATH="$work/bin:$PATH" "$program" >/dev/null 2>&1 &
  wizard_pid=$!
  welcome=$(window '^tevro-Corvane$')
  sleep 1
  click "$welcome" 627 410                      # Next
  # The distribution dialog: one without a package-manager command.
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "OracleServer 8.9"
  xdotool key Return
  sleep 1.2
  for _ in 1 2; do xdotool key Return; sleep 1.2; done   # the server options, the admin page
  xdotool key Return                            # Finish on the overview: the checks, the password page
  sleep 5
  # A failed check (the broken tree has no interpreter): Install anyway.
  if xdotool search --onlyvisible --name 'before the installation|vor der Installation' >/dev/null 2>&1; then
    xdotool key Tab space
    sleep 1.5
  fi
  xdotool type --delay 20 "root-password"
  xdotool key Return                            # the installation starts
  # The progress page; its live log opened from the keyboard (the focus is
  # on the status line, Tab goes on to Details).
  wait_page=""
  for _ in $(seq 1 50); do
    wait_page=$(pages page)
    [ -n "$wait_page" ] && break
    sleep 0.2
  done
  [ -n "$wait_page" ] || { echo "the progress page did not appear" >&2; return 1; }
  sleep 0.5
  xdotool key Tab space
  # The result dialog comes beside the page once the run is over.
  dialog=""
  for _ in $(seq 1 240); do
    dialog=$(pages other)
    [ -n "$dialog" ] && break
    sleep 0.5
  done
  sleep 1.5
  import -window "$wait_page" "$out/$file"
  echo "saved $out/$file"
  if [ -n "$both" ] && [ -n "$dialog" ]; then
    # The smallest rectangle around the page and the dialog.
    eval "$(xdotool getwindowgeometry --shell "$wait_page" | sed 's/^/page_/')"
    eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/box_/')"
    left=$((page_X < box_X ? page_X : box_X))
    top=$((page_Y < box_Y ? page_Y : box_Y))
    right=$((page_X + page_WIDTH > box_X + box_WIDTH ? page_X + page_WIDTH : box_X + box_WIDTH))
    bottom=$((page_Y + page_HEIGHT > box_Y + box_HEIGHT ? page_Y + page_HEIGHT : box_Y + box_HEIGHT))
    import -window root -crop "$((right - left + 16))x$((bottom - top + 16))+$((left - 8))+$((top - 8))" \
      "$out/$both"
    echo "saved $out/$both"
  fi
  [ -n "$dialog" ] && xdotool windowactivate "$dialog" key Return 2>/dev/null || true
  sleep 1
  kill "$wizard_pid" 2>/dev/null || true
  wait "$wizard_pid" 2>/dev/null || true
  wizard_pid=""
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

# The failed run: the same tree without the interpreter.
cp -a "$build/demo/serve" "$work/broken"
rm -rf "$work/broken/repositories"

shoot en_US.UTF-8 "$build/demo/serve" progress-success-en.png
shoot de_DE.UTF-8 "$build/demo/serve" progress-success-de.png
shoot en_US.UTF-8 "$work/broken" progress-failure-en.png result-failure-en.png
shoot de_DE.UTF-8 "$work/broken" progress-failure-de.png
