#!/bin/sh
# Installs the Debian packages the build, the tests or the demo need, only the
# missing ones. Not root and something missing: prints the apt-get line, fails.
# Usage: tools/setup-packages.sh build|test|run|playbook|fleet|screenshots
# (screenshots: what tools/images/screenshot-*.sh need besides the demo run:
# a virtual X server, xdotool and imagemagick)
set -eu
kind=${1:-test}
pkgs="cmake g++ make ninja-build ccache cpio pkg-config qt6-base-dev libgl-dev fontconfig fonts-dejavu-core python3 dpkg-dev file gnupg"
case "$kind" in
  test) pkgs="$pkgs googletest libgtest-dev libgmock-dev gettext cpio gzip tar wget sudo openssl python3 passwd clang clang-tidy libclang-rt-dev llvm qt6-translations-l10n lintian desktop-file-utils appstream ansible-core gpgv python3-jsonschema openssh-server openssh-client util-linux lld xvfb dbus at-spi2-core python3-gi gir1.2-atspi-2.0" ;;
  run)  pkgs="$pkgs cpio gzip tar wget sudo openssl python3 qt6-translations-l10n gpgv" ;;
  playbook) pkgs="$pkgs cpio gzip tar wget sudo openssl python3 qt6-translations-l10n gpgv ansible-core" ;;
  fleet) pkgs="$pkgs cpio gzip tar wget sudo openssl python3 qt6-translations-l10n gpgv ansible-core openssh-server openssh-client util-linux" ;;
  screenshots) pkgs="$pkgs cpio gzip tar wget sudo openssl python3 qt6-translations-l10n gpgv xvfb xdotool imagemagick" ;;
esac
missing=""
for p in $pkgs; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends$missing
