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

#include "TevroLinuxInstaller_Keyring.h"

/// Appended to a file's name for the name of its detached signature.
inline constexpr const char* SignatureSuffix = ".sig";
/// Notation of the signature that holds the name of the signed file.
inline constexpr const char* SignedNameNotation = "filename@tevro.example.org";

/// The keyring delivered with the program (TrustedKeyringInTree of the
/// delivered tree, beside the program's directory `programDirectory`, by
/// default ProgramDirectory()), as an absolute path.
std::string ShippedKeyringPath(const std::string& programDirectory);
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

/// Why a signature file was not accepted.
enum class TSignatureProblem {
  None,              ///< accepted
  NoSignature,       ///< the file holds no OpenPGP signature, or gpgv checked none
  BadSignature,      ///< the file does not match its signature
  UnknownKey,        ///< made by a key that is not in the trusted keyring
  WeakHash,          ///< made with MD5 or SHA-1 (Detail: the hash)
  WeakKey,           ///< made by an RSA or DSA key under 2048 bits (Detail: "RSA 1024" ...)
  ExpiredKey,        ///< the signing key has expired
  RevokedKey,        ///< the signing key has been revoked
  ExpiredSignature,  ///< the signature itself has expired
  WrongName,         ///< made for another file, or for no named file
  NotChecked,        ///< gpgv could not check it, or confirmed nothing
  Missing,           ///< no signature file (set by the callers that fetch it)
};

/// What came of a signature check.
struct TSignatureVerdict {
  bool Accepted = false;
  TSignatureProblem Problem = TSignatureProblem::NotChecked;
  std::string Reason;       ///< in a few English words, for the log
  std::string Detail;       ///< the hash or the key of WeakHash and WeakKey
  std::string Fingerprint;  ///< primary key of the accepted signature
};

/// The smallest RSA or DSA key accepted, in bits.
inline constexpr unsigned MinimumKeyBits = 2048;

/// Judges what gpgv answered: `exitedZero` and its output, in which only the
/// status lines ("[GNUPG:] ...") count, against `keys`, the keys of the
/// trusted keyring. A signature passes when gpgv found it good and valid
/// (GOODSIG, VALIDSIG), made by a key that has neither expired nor been
/// revoked (EXPKEYSIG, REVKEYSIG), with a hash other than MD5 and SHA-1 and,
/// for an RSA or DSA key, a key of MinimumKeyBits or more (VALIDSIG's
/// algorithm fields and the key's size in `keys`), for the file `signedName`.
/// The file is accepted when one signature passes and none is bad: during a
/// rotation of the signing key a release carries a signature by each key,
/// and a copy that trusts only one of them takes it (the other's key is
/// unknown to it, and gpgv then exits non-zero). Otherwise the problem of
/// the first signature that did not pass is the verdict's.
TSignatureVerdict JudgeGpgvStatus(bool exitedZero, const std::string& output, const std::string& signedName,
                                  const std::vector<TKeyringKey>& keys);

/// Checks, with the wizard's own rights, that `signature` is a good detached
/// signature of `file` under the name `signedName` by a key of `keyring` (an
/// absolute path). False with `reason` set when the keyring, the signature
/// or the file is missing or not a regular file, or gpgv does not confirm
/// it. Logs the check at level 6 and gpgv's status lines at level 7; the
/// caller logs the verdict. Relative names of `file` and `signature` are
/// found in `directory` (empty: the working directory), where gpgv starts.
bool VerifyDetachedSignature(const std::string& file, const std::string& signature, const std::string& signedName,
                             const std::string& keyring, std::string& reason,
                             const std::string& directory = std::string());
/// The same, with the whole verdict.
TSignatureVerdict CheckDetachedSignature(const std::string& file, const std::string& signature,
                                         const std::string& signedName, const std::string& keyring,
                                         const std::string& directory = std::string());

/// The keys of `keyring` for JudgeGpgvStatus; false with `reason` when it
/// cannot be read as a keyring.
bool TrustedKeys(const std::string& keyring, std::vector<TKeyringKey>& keys, std::string& reason);
/// The keys of `keyring` for judging signatures by their key; when they
/// cannot be read, the log says so and no key is returned.
std::vector<TKeyringKey> TrustedKeysForJudging(const std::string& keyring);

/// The verdict's problem for the user, in the current language, as it
/// follows "... not used:" in a step's note.
std::string SignatureProblemText(const TSignatureVerdict& verdict);
