# Shared by the screenshot scripts (sourced, POSIX sh).

# start_display GEOMETRY: starts Xvfb with one screen of GEOMETRY (WxHxDEPTH)
# on the first free display number from :81 to :99 and exports DISPLAY; the
# server's process id is in xvfb_pid.
start_display() {
  display=""
  for n in $(seq 81 99); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }
  Xvfb "$display" -screen 0 "$1" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  DISPLAY=$display
  export DISPLAY
  sleep 1
}

# stand_in_hostname DIR: DIR/hostname answers a fully qualified name, so
# that the host-name warning and check stay quiet; put DIR first on PATH.
stand_in_hostname() {
  mkdir -p "$1"
  printf '#!/bin/sh\necho server.example.org\n' >"$1/hostname"
  chmod +x "$1/hostname"
}
