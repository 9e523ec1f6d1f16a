/*
 * Decides whether a detached OpenPGP signature vouches for a file under a given name, by running
 * gpgv and judging its status lines. CheckDetachedSignature checks the paths, reads the key sizes
 * from the keyring, starts gpgv with a home directory of its own and passes the output to
 * JudgeGpgvStatus. That function gathers one record per signature, lets JudgeOne apply the rules
 * on hash, key size and signed name, and merges the records into one verdict. A BAD signature
 * outweighs a good one, while other failures beside a good one do not. SignatureProblemText turns
 * the verdict into a text from the catalogue.
 */
#include "TevroLinuxInstaller_SignatureCheck.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "TevroLinuxInstaller_PrivateDirectory.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_Text.h"
#include "TevroSettings.h"
#include "tvlog.h"
#include "tvprogramdir.h"

namespace {

constexpr const char* StatusPrefix = "[GNUPG:] ";

/// The words of a status line after the prefix, as views into it; the
/// first sixteen (no status line that counts has more).
struct TWords {
  // The views point into the scanned text, so whatever has to outlive it is copied into a
  // std::string.
  std::array<std::string_view, 16> Items;
  size_t Count = 0;
  size_t size() const { return Count; }
  bool empty() const { return Count == 0; }
  std::string_view operator[](size_t index) const { return Items[index]; }
};

TWords Words(std::string_view text) {
  TWords words;
  size_t at = 0;
  while (at < text.size() && words.Count < words.Items.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    // Several blanks in a row give no empty word; "A  B" yields two words.
    if (end > at) words.Items[words.Count++] = text.substr(at, end - at);
    at = end + 1;
  }
  return words;
}

/// One signature of gpgv's answer, from its NEWSIG line to the next.
struct TSignatureStatus {
  // Set by GOODSIG and VALIDSIG, which arrive on separate lines; JudgeOne demands both.
  bool Good = false;
  bool Valid = false;
  /// gpgv said BAD, whatever else it said of the signature.
  bool Bad = false;
  // The first problem noted stays. It also makes JudgeOne leave the signature alone, so its own
  // rules are applied only to signatures without one.
  TSignatureProblem Problem = TSignatureProblem::None;
  std::string Reason;
  // The part that SignatureProblemText fills into its message: a hash name such as "MD5", or
  // algorithm and size such as "RSA 1024".
  std::string Detail;
  /// VALIDSIG: the signing key (a subkey perhaps), its primary key, the
  /// public-key and hash algorithms.
  std::string SigningKey;
  // Reported in the verdict, whereas SigningKey is what JudgeOne looks up in the keyring for the
  // size.
  std::string Fingerprint;
  int KeyAlgorithm = 0;
  int HashAlgorithm = 0;
  /// Notations in their order: name, then the data of its NOTATION_DATA lines.
  std::vector<std::pair<std::string, std::string>> Notations;
};

int Number(const TWords& words, size_t index) {
  // A word that is absent, longer than four digits or not all digits gives -1, which no valid
  // field can be; the length limit also keeps the sum below from overflowing.
  if (index >= words.size() || words[index].empty() || words[index].size() > 4 ||
      words[index].find_first_not_of("0123456789") != std::string_view::npos)
    return -1;
  int value = 0;
  for (const char c : words[index]) value = value * 10 + (c - '0');
  return value;
}

/// The refused hashes by their OpenPGP number: 1 MD5, 2 SHA-1.
const char* WeakHashName(int algorithm) { return algorithm == 1 ? "MD5" : algorithm == 2 ? "SHA-1" : nullptr; }

/// RSA (1, 2, 3) and DSA (17), whose strength is their size.
const char* SizedKeyName(int algorithm) {
  return algorithm >= 1 && algorithm <= 3 ? "RSA" : algorithm == 17 ? "DSA" : nullptr;
}

/// Status texts escape bytes as %XX.
std::string PercentDecoded(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    // "a%20b" becomes "a b"; a % without two hexadecimal digits after it is kept as it stands.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

/// Records the problem a status keyword reports for the signature it
/// belongs to; the first one counts.
void NoteProblem(TSignatureStatus& signature, std::string_view keyword, const TWords& words) {
  // Set before the early return, so that a BADSIG counts even when another problem was noted
  // first.
  if (keyword == "BADSIG") signature.Bad = true;
  if (signature.Problem != TSignatureProblem::None) return;
  const std::string key(words.size() > 1 ? words[1] : std::string_view("?"));
  // The guard is repeated in here because one ERRSIG line can reach several of the calls below;
  // the first that applies wins, so their order is the order of precedence.
  auto note = [&](TSignatureProblem problem, const std::string& reason) {
    if (signature.Problem != TSignatureProblem::None) return;
    signature.Problem = problem;
    signature.Reason = reason;
  };
  if (keyword == "BADSIG")
    note(TSignatureProblem::BadSignature, "the file does not match its signature (BAD signature by key " + key + ")");
  if (keyword == "NO_PUBKEY")
    note(TSignatureProblem::UnknownKey, "it is signed by key " + key + ", which is not in the trusted keyring");
  // ERRSIG KEYID PKALGO HASHALGO CLASS TIME RC: RC 9 is a missing public key;
  // gpgv refuses an MD5 signature itself.
  if (keyword == "ERRSIG" && Number(words, 6) == 9)
    note(TSignatureProblem::UnknownKey, "it is signed by key " + key + ", which is not in the trusted keyring");
  // For "ERRSIG KEY 1 1 00 TIME 4" word 3 is hash 1, so the problem is WeakHash with Detail "MD5".
  // With RC 9 the missing key was noted just before, and the test for None keeps Detail from being
  // filled for it.
  if (keyword == "ERRSIG" && WeakHashName(Number(words, 3)) != nullptr &&
      signature.Problem == TSignatureProblem::None) {
    note(TSignatureProblem::WeakHash,
         "the signature by key " + key + " uses " + WeakHashName(Number(words, 3)) + ", which is no longer accepted");
    signature.Detail = WeakHashName(Number(words, 3));
  }
  // Whatever the two cases above did not explain ends up here.
  if (keyword == "ERRSIG") note(TSignatureProblem::NotChecked, "the signature by key " + key + " cannot be checked");
  if (keyword == "EXPSIG") note(TSignatureProblem::ExpiredSignature, "the signature has expired");
  if (keyword == "EXPKEYSIG") note(TSignatureProblem::ExpiredKey, "the signing key " + key + " has expired");
  if (keyword == "REVKEYSIG") note(TSignatureProblem::RevokedKey, "the signing key " + key + " has been revoked");
}

/// The policy for one signature that gpgv checked without a problem of its
/// own: good and valid, a strong hash, a strong key, the right name.
void JudgeOne(TSignatureStatus& signature, const std::string& signedName, const std::vector<TKeyringKey>& keys) {
  if (signature.Problem != TSignatureProblem::None) return;
  // Reached when no keyword reported a problem but one of the two confirmations did not come.
  if (!signature.Good || !signature.Valid) {
    signature.Problem = TSignatureProblem::NotChecked;
    signature.Reason = "gpgv did not confirm the signature as good and valid";
    return;
  }
  // An ERRSIG covers hashes gpgv itself refuses; this covers a signature that gpgv confirmed
  // although its hash is on the refused list.
  if (const char* hash = WeakHashName(signature.HashAlgorithm)) {
    signature.Problem = TSignatureProblem::WeakHash;
    signature.Reason =
        "the signature by key " + signature.SigningKey + " uses " + hash + ", which is no longer accepted";
    signature.Detail = hash;
    return;
  }
  // For algorithms that SizedKeyName does not know, no size is demanded and the check goes
  // straight on to the name.
  if (const char* algorithm = SizedKeyName(signature.KeyAlgorithm)) {
    unsigned bits = 0;
    // The size is that of the key that signed, perhaps a subkey, not that of its primary key. If
    // the keyring list does not have it, bits stays 0 and the signature is refused as WeakKey with
    // Detail "RSA 0".
    for (const TKeyringKey& key : keys)
      if (key.Fingerprint == signature.SigningKey) bits = key.Bits;
    if (bits < MinimumKeyBits) {
      signature.Problem = TSignatureProblem::WeakKey;
      signature.Detail = std::string(algorithm) + " " + std::to_string(bits);
      signature.Reason = bits == 0 ? "the size of the " + std::string(algorithm) + " signing key " +
                                         signature.SigningKey + " cannot be read from the trusted keyring"
                                   : "the signing key " + signature.SigningKey + " is a " + std::to_string(bits) +
                                         "-bit " + algorithm + " key; keys under " + std::to_string(MinimumKeyBits) +
                                         " bits are not accepted";
      return;
    }
  }
  std::string names;
  bool named = false;
  // A signature may carry the notation several times; one that equals signedName exactly is
  // enough. The others are collected only for the message.
  for (const auto& [name, data] : signature.Notations) {
    if (name != SignedNameNotation) continue;
    if (data == signedName) named = true;
    names += (names.empty() ? "" : ", ") + ("\"" + data + "\"");
  }
  // Without this rule a genuine signature of one file could be presented together with that same
  // file under another name.
  if (!named) {
    signature.Problem = TSignatureProblem::WrongName;
    signature.Reason = names.empty() ? "the signature names no file (notation " + std::string(SignedNameNotation) + ")"
                                     : "the signature was made for " + names + ", not for \"" + signedName + "\"";
  }
}

/// Whether `path` (in `directory` unless that is empty) is a regular file;
/// `reason` names `path` as given.
bool IsRegularFile(const std::string& path, const std::string& what, std::string& reason,
                   const std::string& directory = std::string()) {
  // Resolves a relative path as gpgv will when it is started in that directory: "a.sig" with "/d"
  // is looked for at "/d/a.sig".
  const std::string located =
      directory.empty() || (!path.empty() && path.front() == '/') ? path : directory + "/" + path;
  struct stat info {};
  // stat follows links, so a link to a regular file passes. The reason is written on failure only.
  if (stat(located.c_str(), &info) != 0) {
    reason = errno == ENOENT ? what + " " + path + " is missing" : what + " " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = what + " " + path + " is not a regular file";
    return false;
  }
  return true;
}

}  // namespace

std::string ShippedKeyringPath(const std::string& programDirectory) {
  // The ".." is removed in the text alone, without asking the file system: from "/opt/x/bin" the
  // path continues at "/opt/x".
  return (std::filesystem::path(programDirectory) / ".." / TrustedKeyringInTree).lexically_normal().string();
}

std::string ShippedKeyringPath() { return ShippedKeyringPath(ProgramDirectory()); }

std::string SignatureUrl(const std::string& directoryUrl, const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string url = directoryUrl;
  if (url.empty() || url.back() != '/') url += '/';
  // Name and suffix are escaped byte by byte, while directoryUrl is taken as it is. A blank (0x20)
  // becomes "%20", and a "/" in the name becomes "%2F", so the name stays one path segment.
  for (const char c : name + SignatureSuffix) {
    // Unsigned, because a byte from 0x80 up may be a negative char and would give a wrong index
    // into the digits.
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      url += c;
    } else {
      url += '%';
      url += hex[byte >> 4];
      url += hex[byte & 0x0F];
    }
  }
  return url;
}

bool UsableKeyring(const std::string& keyring, std::string& reason) {
  // gpgv may be started in another directory, where a relative path would mean a different file.
  if (keyring.empty() || keyring.front() != '/') {
    reason = "the trusted keyring \"" + keyring + "\" is not an absolute path";
    return false;
  }
  return IsRegularFile(keyring, "the trusted keyring", reason);
}

std::vector<std::string> GpgvArguments(const std::string& keyring, const std::string& homeDirectory,
                                       const std::string& signature, const std::string& file, int statusFd) {
  // The "--" ends the options, so a file name that begins with "-" is still taken as a file. gpgv
  // expects the signature before the signed file.
  return {"--homedir", homeDirectory, "--keyring", keyring, "--status-fd", std::to_string(statusFd),
          "--",        signature,     file};
}

std::string MarkedLines(const std::string& output, const std::string& marker) {
  std::string lines;
  for (const std::string& line : SplitOutputLines(output)) {
    // Only the text after the first marker in a line is kept; whatever precedes it is dropped, as
    // are lines without the marker.
    const size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    lines += line.substr(at + marker.size());
    lines += '\n';
  }
  return lines;
}

TSignatureVerdict JudgeGpgvStatus(bool exitedZero, const std::string& output, const std::string& signedName,
                                  const std::vector<TKeyringKey>& keys) {
  std::vector<TSignatureStatus> signatures;
  bool noData = false;
  const std::string_view prefix = StatusPrefix;
  std::string_view rest = output;
  while (!rest.empty()) {
    // Lines end at LF, CR LF or CR.
    const size_t end = rest.find_first_of("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // For CR LF the line ended at the CR, so the LF left at the front is dropped too.
    if (end != std::string_view::npos && output[static_cast<size_t>(line.data() - output.data()) + end] == '\r' &&
        !rest.empty() && rest.front() == '\n')
      rest.remove_prefix(1);
    if (line.substr(0, prefix.size()) != prefix) continue;
    const TWords words = Words(line.substr(prefix.size()));
    if (words.empty()) continue;
    const std::string_view keyword = words[0];
    // Noted before the test for an open signature, since it is used just when no NEWSIG came at
    // all.
    if (keyword == "NODATA") noData = true;
    if (keyword == "NEWSIG") signatures.emplace_back();
    // Status lines ahead of the first NEWSIG belong to no signature and are passed over.
    if (signatures.empty()) continue;
    TSignatureStatus& current = signatures.back();
    if (keyword == "GOODSIG") current.Good = true;
    // A second VALIDSIG within one signature, or one with fewer than ten words including the
    // keyword, turns the signature into NotChecked instead of replacing the fields already read.
    if (keyword == "VALIDSIG" && (current.Valid || words.size() < 10)) {
      // gpgv confirms each signature once, with every field up to the class.
      if (current.Problem == TSignatureProblem::None) {
        current.Problem = TSignatureProblem::NotChecked;
        current.Reason = "gpgv's confirmation of the signature is not one of its own";
      }
    } else if (keyword == "VALIDSIG") {
      // FPR DATE TIME EXPIRE VERSION RESERVED PKALGO HASHALGO CLASS PRIMARY
      current.Valid = true;
      current.SigningKey = std::string(words[1]);
      // The primary key's fingerprint closes the line; older lines lack it.
      current.Fingerprint = words.size() > 10 ? std::string(words[10]) : current.SigningKey;
      current.KeyAlgorithm = Number(words, 7);
      current.HashAlgorithm = Number(words, 8);
    }
    if (keyword == "NOTATION_NAME" && words.size() > 1) current.Notations.emplace_back(words[1], std::string());
    if (keyword == "NOTATION_DATA" && words.size() > 1 && !current.Notations.empty()) {
      // Long data arrive in several lines; the text after the keyword is one.
      const size_t at = line.find(' ', prefix.size());
      // Each piece is cut from the line itself rather than from the words, so blanks inside the
      // data survive. It joins the notation named last.
      current.Notations.back().second += PercentDecoded(line.substr(at + 1));
    }
    NoteProblem(current, keyword, words);
  }

  TSignatureVerdict verdict;
  if (signatures.empty()) {
    verdict.Problem = TSignatureProblem::NoSignature;
    verdict.Reason = noData ? "the signature file holds no OpenPGP signature"
                            : "gpgv checked no signature (the signature file is no detached signature, or gpgv is "
                              "missing)";
    return verdict;
  }
  const TSignatureStatus* passed = nullptr;
  const TSignatureStatus* failed = nullptr;
  const TSignatureStatus* bad = nullptr;
  // Every signature is judged before anything is decided, because a BAD one may follow a good one.
  for (TSignatureStatus& signature : signatures) {
    JudgeOne(signature, signedName, keys);
    if (signature.Problem == TSignatureProblem::None && passed == nullptr) passed = &signature;
    if (signature.Problem != TSignatureProblem::None && failed == nullptr) failed = &signature;
    if (signature.Bad && bad == nullptr) bad = &signature;
  }
  if (bad != nullptr) failed = bad;
  // If all signatures passed, gpgv must also have exited with 0. If one passed and another failed
  // without being BAD, a non-zero exit is expected and the good one is enough.
  if (passed != nullptr && bad == nullptr && (failed != nullptr || exitedZero)) {
    // gpgv exits non-zero when one of the signatures could not be checked
    // (the other key of a rotation); with every one good it exits 0.
    verdict.Accepted = true;
    verdict.Problem = TSignatureProblem::None;
    verdict.Fingerprint = passed->Fingerprint;
    return verdict;
  }
  // Every signature passed here, yet gpgv did not exit with 0, so nothing is accepted.
  if (failed == nullptr) {
    verdict.Reason = "gpgv refused the signature";
    return verdict;
  }
  // A signature noted first as expired, say, and then reported by BADSIG is shown as BadSignature,
  // and its reason is replaced to match.
  verdict.Problem = failed->Bad ? TSignatureProblem::BadSignature : failed->Problem;
  verdict.Reason = failed->Bad && failed->Problem != TSignatureProblem::BadSignature
                       ? "the file does not match its signature (BAD signature)"
                       : failed->Reason;
  verdict.Detail = failed->Detail;
  return verdict;
}

bool TrustedKeys(const std::string& keyring, std::vector<TKeyringKey>& keys, std::string& reason) {
  return ReadKeyringFile(keyring, keys, reason);
}

std::vector<TKeyringKey> TrustedKeysForJudging(const std::string& keyring) {
  std::vector<TKeyringKey> keys;
  std::string unread;
  // An unreadable keyring does not stop the check. JudgeOne then finds no size for an RSA or DSA
  // key and refuses it, while signatures of other algorithms can still pass.
  if (!TrustedKeys(keyring, keys, unread))
    LogIfOpen("The keys of " + keyring + " cannot be read (" + unread +
                  "): no RSA or DSA signature can be judged by its key's size",
              3);
  return keys;
}

std::string SignatureProblemText(const TSignatureVerdict& verdict) {
  const auto text = [](std::string_view identifier) { return ResourceText(ExecuterCatalogue, identifier); };
  switch (verdict.Problem) {
    case TSignatureProblem::None:
      return {};
    case TSignatureProblem::NoSignature:
      return text("rssignosignature");
    case TSignatureProblem::BadSignature:
      return text("rssigbad");
    case TSignatureProblem::UnknownKey:
      return text("rssigunknownkey");
    case TSignatureProblem::WeakHash:
      return FillPlaceholders(text("rssigweakhash"), {verdict.Detail});
    case TSignatureProblem::WeakKey: {
      // Takes apart what JudgeOne put together: "RSA 1024" gives algorithm "RSA" and bits "1024".
      // A size of "0" means the key's size was not found and gets a message of its own.
      const size_t blank = verdict.Detail.find(' ');
      const std::string algorithm = verdict.Detail.substr(0, blank);
      const std::string bits = blank == std::string::npos ? std::string() : verdict.Detail.substr(blank + 1);
      return bits == "0" ? FillPlaceholders(text("rssigkeyunknownsize"), {algorithm})
                         : FillPlaceholders(text("rssigweakkey"), {algorithm, bits, std::to_string(MinimumKeyBits)});
    }
    case TSignatureProblem::ExpiredKey:
      return text("rssigexpiredkey");
    case TSignatureProblem::RevokedKey:
      return text("rssigrevokedkey");
    case TSignatureProblem::ExpiredSignature:
      return text("rssigexpired");
    case TSignatureProblem::WrongName:
      return text("rssigwrongname");
    case TSignatureProblem::NotChecked:
      return text("rssignotchecked");
    case TSignatureProblem::Missing:
      return text("rssigmissing");
  }
  // Reached only for a value that is none of the enumerators; the switch has no default, so
  // compilers can warn when a new one is not handled.
  return text("rssignotchecked");
}

bool VerifyDetachedSignature(const std::string& file, const std::string& signature, const std::string& signedName,
                             const std::string& keyring, std::string& reason, const std::string& directory) {
  const TSignatureVerdict verdict = CheckDetachedSignature(file, signature, signedName, keyring, directory);
  reason = verdict.Reason;
  return verdict.Accepted;
}

TSignatureVerdict CheckDetachedSignature(const std::string& file, const std::string& signature,
                                         const std::string& signedName, const std::string& keyring,
                                         const std::string& directory) {
  TSignatureVerdict verdict;
  // A failure here fills in the reason but leaves Problem at its initial value; only the
  // signature's own absence is reported as Missing.
  if (!UsableKeyring(keyring, verdict.Reason) || !IsRegularFile(file, "the file", verdict.Reason, directory))
    return verdict;
  // Missing also covers a signature path that exists but is no regular file.
  if (!IsRegularFile(signature, "the signature", verdict.Reason, directory)) {
    verdict.Problem = TSignatureProblem::Missing;
    return verdict;
  }
  const std::vector<TKeyringKey> keys = TrustedKeysForJudging(keyring);

  // An empty home of this check alone: no trustedkeys, no options, nothing
  // of GNUPGHOME or ~/.gnupg.
  const TPrivateDirectory home("tevro-gpgv");
  // Without a home gpgv is not started, so it cannot fall back on the user's own.
  if (home.Path().empty()) {
    verdict.Reason = "gpgv has no home: " + home.Error();
    return verdict;
  }
  LogIfOpen("Checking the signature of " + file + " with gpgv and " + keyring, 6);
  // Only the status lines are read; gpgv's messages for people are dropped.
  TChildOptions options;
  // File and signature may be relative to this directory, as in the checks above; the keyring is
  // absolute and unaffected.
  options.WorkingDirectory = directory;
  options.MergeErrorOutput = false;
  // If gpgv cannot be started there is no NEWSIG line, and the judgement below ends in
  // NoSignature. A requested stop of the run leaves this function as an exception.
  const TChildResult gpgv = RunChild("gpgv", GpgvArguments(keyring, home.Path(), signature, file), options);
  LogIfOpen("gpgv status: " + gpgv.Output, 7);
  verdict = JudgeGpgvStatus(gpgv.ExitedZero(), gpgv.Output, signedName, keys);
  if (verdict.Accepted) LogIfOpen("Good signature of " + file + " by key " + verdict.Fingerprint, 5);
  return verdict;
}
