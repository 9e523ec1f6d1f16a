#!/bin/sh
# Throw-away OpenPGP signing for the demo and the tests (gnupg). Every call
# works in a private GNUPGHOME of its own that is removed at the end, with
# its gpg-agent stopped: nothing of the caller's GnuPG set-up is read or
# changed.
#
# Usage:
#   tools/demo/signing.sh make-key KEYDIR [USER-ID]
#       Makes a new Ed25519 signing key without passphrase and writes
#         KEYDIR/keyring.gpg      its public key, a keyring gpgv reads
#         KEYDIR/signing-key.gpg  its secret key (mode 0600; demo only)
#   tools/demo/signing.sh make-public-key KEYDIR [USER-ID]
#       The same, but only KEYDIR/keyring.gpg is written: the secret key never
#       leaves the private GNUPGHOME, which goes at the end (a key to be
#       trusted by a build that nothing will be signed with).
#   tools/demo/signing.sh sign SECRET-KEY FILE...
#       Writes FILE.sig beside each FILE: a binary detached signature that
#       names the file it was made for in the notation
#       filename@tevro.example.org (the wizard checks it).
#   tools/demo/signing.sh sign-tree SECRET-KEY DIR
#       Signs every regular file below DIR that is not a .sig itself.
set -eu
usage() {
  echo "usage: $0 make-key KEYDIR [USER-ID] | make-public-key KEYDIR [USER-ID] | sign SECRET-KEY FILE... | sign-tree SECRET-KEY DIR" >&2
  exit 2
}
[ $# -ge 2 ] || usage
command -v gpg >/dev/null 2>&1 || { echo "$0: gpg (Debian package gnupg) is missing" >&2; exit 1; }

home=""
cleanup() {
  if [ -n "$home" ]; then
    gpgconf --homedir "$home" --kill all >/dev/null 2>&1 || true
    rm -rf -- "$home"
  fi
}
trap cleanup EXIT
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM
# A short path: gpg-agent's socket lies in it and socket paths are limited.
home=$(mktemp -d "${TMPDIR:-/tmp}/tevro-gpg.XXXXXX")
gpg_batch() { gpg --homedir "$home" --batch --quiet --no-tty --pinentry-mode loopback --passphrase '' "$@"; }

sign_one() {
  # gpg expands %-sequences in a notation's value: a % of the name is doubled.
  name=$(basename -- "$1" | sed 's/%/%%/g')
  gpg_batch --yes --sig-notation "filename@tevro.example.org=$name" --detach-sign --output "$1.sig" -- "$1"
}

case "$1" in
  make-key|make-public-key)
    keydir=$2
    uid=${3:-"tevro-Corvane demo signing key (throw-away) <demo-signing@tevro.example.org>"}
    mkdir -p -- "$keydir"
    gpg_batch --quick-generate-key "$uid" ed25519 sign never 2>/dev/null
    gpg_batch --export >"$keydir/keyring.gpg"
    [ -s "$keydir/keyring.gpg" ] || { echo "$0: no key made" >&2; exit 1; }
    if [ "$1" = make-key ]; then
      (umask 077 && gpg_batch --export-secret-keys >"$keydir/signing-key.gpg")
      [ -s "$keydir/signing-key.gpg" ] || { echo "$0: no key made" >&2; exit 1; }
    fi
    ;;
  sign|sign-tree)
    mode=$1
    key=$2
    shift 2
    [ $# -ge 1 ] || usage
    gpg_batch --import -- "$key" 2>/dev/null
    if [ "$mode" = sign ]; then
      for file in "$@"; do sign_one "$file"; done
    else
      [ $# -eq 1 ] || usage
      find "$1" -type f ! -name '*.sig' | LC_ALL=C sort | while IFS= read -r file; do sign_one "$file"; done
    fi
    ;;
  *) usage ;;
esac
