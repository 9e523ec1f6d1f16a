#!/bin/sh
# Makes a demo l-tevro-server setup package, unpacked and/or as an archive.
#
# Usage: tools/demo/make-package.sh OUTDIR VERSION VERDICT [--archive-only|--dir-only] [--pause SECONDS] [--say TEXT]
#
#   VERDICT: success | failed | keep | empty | delete-result
#            (what the demo interpreter writes into result.conf; see
#            tools/demo/tevro-script)
#   default: both of
#     OUTDIR/l-tevro-server_VERSION/        CLIENT_DATA/setup.tevroscript, TEVRO/package.info
#     OUTDIR/l-tevro-server_VERSION.tevro   a cpio archive (newc) holding CLIENT_DATA.cpio.gz and
#                                           TEVRO.cpio.gz, each a gzip-compressed cpio archive of
#                                           that directory's content
#   --archive-only / --dir-only: only the one of them
#   --pause SECONDS: the setup script waits that long (to watch the demo)
#   --say TEXT: the setup script prints TEXT (one line) as a progress line
# Needs cpio and gzip. Prints the paths it made.
set -eu
usage() {
  echo "usage: $0 OUTDIR VERSION VERDICT [--archive-only|--dir-only] [--pause SECONDS] [--say TEXT]" >&2
  exit 2
}
[ $# -ge 3 ] || usage
outdir=$1
version=$2
verdict=$3
shift 3
make_dir=1
make_archive=1
pause=0
say=""
while [ $# -gt 0 ]; do
  case "$1" in
    --archive-only) make_dir=0 ;;
    --dir-only) make_archive=0 ;;
    --pause) [ $# -ge 2 ] || usage; pause=$2; shift ;;
    --say) [ $# -ge 2 ] || usage; say=$2; shift ;;
    *) usage ;;
  esac
  shift
done
case "$verdict" in success|failed|keep|empty|delete-result) ;; *) usage ;; esac
case "$pause" in ''|*[!0-9]*) usage ;; esac
case "$say" in *"
"*) usage ;; esac
case "$version" in ''|*/*) echo "$0: bad version '$version'" >&2; exit 2 ;; esac
name="l-tevro-server_$version"
mkdir -p -- "$outdir"
outdir=$(cd "$outdir" && pwd)
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

pkg="$work/$name"
mkdir -p "$pkg/CLIENT_DATA" "$pkg/TEVRO"
{
  printf '%s\n' "# Demo setup script of l-tevro-server $version (read by the demo tevro-script)."
  printf '%s\n' "say=Setting up the tevro-server with l-tevro-server $version"
  [ "$pause" -gt 0 ] && printf 'pause=%s\n' "$pause"
  [ -n "$say" ] && printf 'say=%s\n' "$say"
  printf '%s\n' "say=Demo only: nothing is installed on this machine"
  printf 'verdict=%s\n' "$verdict"
} >"$pkg/CLIENT_DATA/setup.tevroscript"
{
  printf 'Package: l-tevro-server\n'
  printf 'Version: %s\n' "$version"
  printf 'Description: demo setup package of the tevro-server\n'
} >"$pkg/TEVRO/package.info"

if [ "$make_archive" -eq 1 ]; then
  for part in CLIENT_DATA TEVRO; do
    (cd "$pkg/$part" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort \
       | cpio --quiet -o -H newc | gzip -9n >"$work/$part.cpio.gz")
  done
  archive="$outdir/$name.tevro"
  (cd "$work" && printf 'CLIENT_DATA.cpio.gz\nTEVRO.cpio.gz\n' | cpio --quiet -o -H newc >"$archive")
  printf '%s\n' "$archive"
fi
if [ "$make_dir" -eq 1 ]; then
  rm -rf -- "${outdir:?}/$name"
  cp -R "$pkg" "$outdir/$name"
  printf '%s\n' "$outdir/$name"
fi
