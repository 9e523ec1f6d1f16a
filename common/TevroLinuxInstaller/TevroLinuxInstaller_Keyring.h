// The keys of the OpenPGP keyring delivered with the program, read so that a
// signature can be judged by the key that made it: gpgv names the key by its
// fingerprint but not its size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// One public key or subkey of a keyring.
struct TKeyringKey {
  std::string Fingerprint;  ///< 40 upper-case hex digits (a version 4 key)
  int Algorithm = 0;        ///< OpenPGP public-key algorithm: 1-3 RSA, 17 DSA, 18 ECDH, 19 ECDSA, 22 EdDSA, ...
  unsigned Bits = 0;        ///< RSA modulus or DSA prime length; 0 for the curve algorithms
};

/// The version 4 public keys and subkeys of a binary keyring (the packets
/// gpg --export writes; other packets and key versions are passed over).
/// False with `error` when the bytes are no sequence of OpenPGP packets.
bool ReadKeyringKeys(std::string_view bytes, std::vector<TKeyringKey>& keys, std::string& error);
/// The same for the keyring file at `path`.
bool ReadKeyringFile(const std::string& path, std::vector<TKeyringKey>& keys, std::string& error);

/// The SHA-1 digest of `bytes` in 40 upper-case hex digits (the form of an
/// OpenPGP version 4 fingerprint).
std::string Sha1Hex(std::string_view bytes);
