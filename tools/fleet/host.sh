#!/bin/sh
# One host of the fleet, run by tools/fleet/fleet.py as the first process of
# new mount, UTS and PID namespaces (unshare --mount --uts --pid --fork
# --kill-child --mount-proc): its own host name; /etc, /var/lib and
# /var/cache seen through overlays whose changes stay in the host's
# directory; /root, /var/log, /opt and /tmp of its own; a /run of its own in memory; then an
# OpenSSH server on its loopback address in the foreground. When that server
# ends, the namespaces end with every process in them, and their mounts go
# with them: nothing of the host is left on the machine but its directory.
#
# Usage: host.sh HOSTDIR NAME ADDRESS PORT
set -eu
[ $# -eq 4 ] || { echo "usage: $0 HOSTDIR NAME ADDRESS PORT" >&2; exit 2; }
dir=$1
name=$2
address=$3
port=$4
hostname "$name"
# The mounts of this namespace stay in it.
mount --make-rprivate /
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$dir/etc.upper,workdir=$dir/etc.work" /etc
mount -t overlay overlay -o "lowerdir=/var/lib,upperdir=$dir/varlib.upper,workdir=$dir/varlib.work" /var/lib
mount -t overlay overlay -o "lowerdir=/var/cache,upperdir=$dir/varcache.upper,workdir=$dir/varcache.work" /var/cache
mount --bind "$dir/root" /root
mount --bind "$dir/log" /var/log
mount --bind "$dir/opt" /opt
mount -t tmpfs -o mode=0755,size=64m tmpfs /run
mkdir -m 0755 /run/sshd
mkdir -m 1777 /run/lock
# /tmp last: HOSTDIR may itself lie below the machine's /tmp.
mount --bind "$dir/tmp" /tmp
exec /usr/sbin/sshd -D -e -f /etc/ssh/sshd_config.fleet -o "ListenAddress=$address:$port"
