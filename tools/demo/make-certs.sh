#!/bin/sh
# Makes a throw-away certificate authority and a server certificate for
# 127.0.0.1, for the loopback package server of the demo and the tests.
#
# Usage: tools/demo/make-certs.sh DIR [NAME...]
#   writes DIR/ca.pem, DIR/server.pem and DIR/server.key (and DIR/ca.key);
#   the certificate is good for each NAME too (the fleet's server name)
# Needs openssl. The keys are EC (P-256): made in milliseconds, unlike RSA.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 DIR [NAME...]" >&2; exit 2; }
dir=$1
shift
names="IP:127.0.0.1"
for name in "$@"; do names="$names,DNS:$name"; done
mkdir -p -- "$dir"
cd -- "$dir"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=tevro-corvane throw-away CA" \
  -keyout ca.key -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  >/dev/null 2>&1
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr >/dev/null 2>&1
cat >server.ext <<EXT
basicConstraints=CA:FALSE
keyUsage=digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=$names
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem >/dev/null 2>&1
rm -f server.csr server.ext ca.srl
chmod 600 ca.key server.key
