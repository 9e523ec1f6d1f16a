// Checking a downloaded file against its detached OpenPGP signature with
// gpgv and the keyring delivered with the program.
//
// The server publishes NAME.sig beside each file NAME: a binary detached
// signature whose notation filename@tevro.example.org holds NAME. gpgv is
// given the keyring, the signature and the file explicitly (it never picks a
// data file or a key by itself), and a private, empty GnuPG home, so nothing
// of the user's GnuPG set-up takes part. A good signature of other bytes, or
// of the same bytes under another name (an older package served as a newer
// one), is refused.
#pragma once

#include <string>
#include <vector>

/// Appended to a file's name for the name of its detached signature.
inline constexpr const char* SignatureSuffix = ".sig";
/// Notation of the signature that holds the name of the signed file.
inline constexpr const char* SignedNameNotation = "filename@tevro.example.org";

/// The keyring delivered with the program (TrustedKeyringInTree of the
/// delivered tree, beside the program's directory), as an absolute path.
std::string ShippedKeyringPath();

/// Where the server publishes the signature of the file `name` of the
/// directory `directoryUrl`: beside it, NAME.sig, the name percent-encoded.
/// Built from the name the wizard chose, never taken from a listing.
std::string SignatureUrl(const std::string& directoryUrl, const std::string& name);

/// True when `keyring` is an absolute path (gpgv looks a relative name up in
/// its home) to a regular file; otherwise false with `reason` set.
bool UsableKeyring(const std::string& keyring, std::string& reason);

/// The arguments after "gpgv" that check `file` against `signature` with
/// the keys of `keyring` alone: --homedir `homeDirectory`, status lines on
/// file descriptor `statusFd` (standard output by default), then "--" and
/// the two paths.
std::vector<std::string> GpgvArguments(const std::string& keyring, const std::string& homeDirectory,
                                       const std::string& signature, const std::string& file, int statusFd = 1);

/// The text after the first `marker` of each line of `output` that holds
/// one, each followed by LF: the lines a command printed with a marker of
/// its own, whatever else (su's prompt) shares their line or the output.
std::string MarkedLines(const std::string& output, const std::string& marker);

/// Judges what gpgv answered: `exitedZero` and its output, in which only the
/// status lines ("[GNUPG:] ...") count. True when the output holds at least
/// one signature and every one is good, valid and made for `signedName`;
/// otherwise false, and `reason` says why in a few words. `fingerprint`
/// gets the primary key of the (last) good signature.
bool JudgeGpgvStatus(bool exitedZero, const std::string& output, const std::string& signedName, std::string& reason,
                     std::string& fingerprint);

/// Checks, with the wizard's own rights, that `signature` is a good detached
/// signature of `file` under the name `signedName` by a key of `keyring` (an
/// absolute path). False with `reason` set when the keyring, the signature
/// or the file is missing or not a regular file, or gpgv does not confirm
/// it. Logs the check at level 6 and gpgv's status lines at level 7; the
/// caller logs the verdict.
bool VerifyDetachedSignature(const std::string& file, const std::string& signature, const std::string& signedName,
                             const std::string& keyring, std::string& reason);
