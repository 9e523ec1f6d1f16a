#!/bin/sh
# The try-out package of tools/package.sh --try: a new key for every build,
# of which only the public part is ever written, and a package that says
# what it is (its version and description), checked by configuring such a
# build without building it.
# Usage: try-out.sh SOURCE_DIR WORK_DIR
set -eu
[ $# -eq 2 ] || { echo "usage: $0 SOURCE_DIR WORK_DIR" >&2; exit 2; }
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
fail() { echo "$0: $*" >&2; exit 1; }

for n in 1 2; do
  sh "$source_dir/tools/demo/signing.sh" make-public-key "$work/key$n" "Try-out $n <try-out@tevro.example.org>"
  [ "$(ls "$work/key$n")" = keyring.gpg ] || fail "make-public-key left more than the public keyring: $(ls "$work/key$n")"
done
fingerprint() {
  mkdir -m 0700 -p "$work/gnupg"
  gpg --homedir "$work/gnupg" --batch --no-tty --with-colons --show-keys "$1" 2>/dev/null | sed -n 's/^fpr:*\([0-9A-F]*\):$/\1/p' | head -n 1
}
first=$(fingerprint "$work/key1/keyring.gpg")
second=$(fingerprint "$work/key2/keyring.gpg")
[ -n "$first" ] && [ -n "$second" ] || fail "no key in the keyrings"
[ "$first" != "$second" ] || fail "two builds got the same key $first"
gpg --homedir "$work/gnupg" --batch --no-tty --list-secret-keys --with-colons 2>/dev/null | grep -q '^sec' &&
  fail "a secret key is left in the test's own GnuPG home"
gpgconf --homedir "$work/gnupg" --kill all >/dev/null 2>&1 || true

sh "$source_dir/tools/demo/make-package.sh" "$work/input" 4.3.1.5-1 success --dir-only >/dev/null
for mode in ON OFF; do
  cmake -S "$source_dir" -B "$work/build-$mode" -DTEVRO_FLAVOUR=release -DTEVRO_BUILD_TESTS=OFF \
    "-DTEVRO_DEFAULT_PACKAGE=$work/input/l-tevro-server_4.3.1.5-1" "-DTEVRO_TRUSTED_KEYRING=$work/key1/keyring.gpg" \
    "-DTEVRO_TRY_OUT=$mode" >"$work/configure-$mode.log" 2>&1 || { cat "$work/configure-$mode.log" >&2; fail "configure failed"; }
done
config=$work/build-ON/CPackConfig.cmake
grep -q 'set(CPACK_DEBIAN_PACKAGE_RELEASE "1~try")' "$config" || fail "the package's version is not marked"
grep -q 'set(CPACK_PACKAGE_FILE_NAME "tevro-corvane-[0-9.]*-1~try-linux-' "$config" || fail "the tarball is not marked"
grep -q 'installation wizard for the tevro-server (try-out build)' "$config" || fail "the summary is not marked"
grep -q 'This is a TRY-OUT BUILD, not a release' "$config" || fail "the description is not marked"
# A release build says nothing of the kind.
release=$work/build-OFF/CPackConfig.cmake
grep -q 'set(CPACK_DEBIAN_PACKAGE_RELEASE "1")' "$release" || fail "a release's version is marked"
grep -q 'TRY-OUT' "$release" && fail "a release's description is marked"
rm -rf "$work"
echo "try-out package marked, new public key per build"
