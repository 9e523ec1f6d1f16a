#!/bin/sh
# Makes the demo interpreter tarball as the wizard downloads it.
#
# Usage: tools/demo/make-interpreter.sh OUTDIR VERSION [--log-dir DIR]
#
# Writes OUTDIR/tevro-script_VERSION.tar.gz holding
#   BUILD/rootfs/usr/bin/tevro-script   (tools/demo/tevro-script, mode 0755)
# With --log-dir the interpreter writes its log into DIR (same file name as
# the log path it is given) instead of that path; tests use it so that no
# file lands outside their temporary directory.
# Needs tar and gzip. Prints the path of the tarball.
set -eu
usage() { echo "usage: $0 OUTDIR VERSION [--log-dir DIR]" >&2; exit 2; }
[ $# -ge 2 ] || usage
outdir=$1
version=$2
shift 2
logdir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --log-dir) [ $# -ge 2 ] || usage; logdir=$2; shift 2 ;;
    *) usage ;;
  esac
done
case "$version" in ''|*/*) echo "$0: bad version '$version'" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p -- "$outdir"
outdir=$(cd "$outdir" && pwd)
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
mkdir -p "$work/BUILD/rootfs/usr/bin"
target="$work/BUILD/rootfs/usr/bin/tevro-script"
if [ -n "$logdir" ]; then
  # The directory goes into a single-quoted shell word.
  quoted=$(printf '%s' "$logdir" | sed "s/'/'\\\\''/g")
  while IFS= read -r line || [ -n "$line" ]; do
    if [ "$line" = 'log_dir_override=""' ]; then
      printf "log_dir_override='%s'\n" "$quoted"
    else
      printf '%s\n' "$line"
    fi
  done <"$here/tevro-script" >"$target"
else
  cp "$here/tevro-script" "$target"
fi
chmod 0755 "$target"
tarball="$outdir/tevro-script_$version.tar.gz"
(cd "$work" && tar -czf "$tarball" --owner=0 --group=0 BUILD)
printf '%s\n' "$tarball"
