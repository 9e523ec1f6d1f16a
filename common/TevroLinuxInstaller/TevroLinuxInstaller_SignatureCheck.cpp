#include "TevroLinuxInstaller_SignatureCheck.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "TevroLinuxInstaller_PrivateDirectory.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_Text.h"
#include "TevroSettings.h"
#include "tvlog.h"
#include "tvprogramdir.h"

namespace {

constexpr const char* StatusPrefix = "[GNUPG:] ";

/// One signature of gpgv's answer, from its NEWSIG line to the next.
struct TSignatureStatus {
  bool Good = false;
  bool Valid = false;
  std::string Problem;
  std::string Fingerprint;
  /// Notations in their order: name, then the data of its NOTATION_DATA lines.
  std::vector<std::pair<std::string, std::string>> Notations;
};

/// Words of a status line after the prefix.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find(' ', at);
    if (end != at) words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return words;
}

/// Status texts escape bytes as %XX.
std::string PercentDecoded(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

/// The problem a status keyword reports for the signature it belongs to;
/// empty for keywords that report none.
std::string ProblemOf(const std::string& keyword, const std::vector<std::string>& words) {
  const std::string key = words.size() > 1 ? words[1] : std::string("?");
  if (keyword == "BADSIG") return "the file does not match its signature (BAD signature by key " + key + ")";
  if (keyword == "NO_PUBKEY") return "it is signed by key " + key + ", which is not in the trusted keyring";
  // ERRSIG KEYID PKALGO HASHALGO CLASS TIME RC: RC 9 is a missing public key.
  if (keyword == "ERRSIG" && words.size() > 6 && words[6] == "9")
    return "it is signed by key " + key + ", which is not in the trusted keyring";
  if (keyword == "ERRSIG") return "the signature by key " + key + " cannot be checked";
  if (keyword == "EXPSIG") return "the signature has expired";
  if (keyword == "EXPKEYSIG") return "the signing key " + key + " has expired";
  if (keyword == "REVKEYSIG") return "the signing key " + key + " has been revoked";
  return {};
}

bool IsRegularFile(const std::string& path, const std::string& what, std::string& reason) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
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

std::string ShippedKeyringPath() {
  return (std::filesystem::path(ProgramDirectory()) / ".." / TrustedKeyringInTree).lexically_normal().string();
}

std::string SignatureUrl(const std::string& directoryUrl, const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string url = directoryUrl;
  if (url.empty() || url.back() != '/') url += '/';
  for (const char c : name + SignatureSuffix) {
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
  if (keyring.empty() || keyring.front() != '/') {
    reason = "the trusted keyring \"" + keyring + "\" is not an absolute path";
    return false;
  }
  return IsRegularFile(keyring, "the trusted keyring", reason);
}

std::vector<std::string> GpgvArguments(const std::string& keyring, const std::string& homeDirectory,
                                       const std::string& signature, const std::string& file, int statusFd) {
  return {"--homedir", homeDirectory, "--keyring", keyring, "--status-fd", std::to_string(statusFd),
          "--",        signature,     file};
}

std::string MarkedLines(const std::string& output, const std::string& marker) {
  std::string lines;
  for (const std::string& line : SplitOutputLines(output)) {
    const size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    lines += line.substr(at + marker.size());
    lines += '\n';
  }
  return lines;
}

bool JudgeGpgvStatus(bool exitedZero, const std::string& output, const std::string& signedName, std::string& reason,
                     std::string& fingerprint) {
  std::vector<TSignatureStatus> signatures;
  bool noData = false;
  for (const std::string& line : SplitOutputLines(output)) {
    if (line.compare(0, std::strlen(StatusPrefix), StatusPrefix) != 0) continue;
    const std::vector<std::string> words = Words(line.substr(std::strlen(StatusPrefix)));
    if (words.empty()) continue;
    const std::string& keyword = words[0];
    if (keyword == "NODATA") noData = true;
    if (keyword == "NEWSIG") signatures.emplace_back();
    if (signatures.empty()) continue;
    TSignatureStatus& current = signatures.back();
    if (keyword == "GOODSIG") current.Good = true;
    if (keyword == "VALIDSIG") {
      current.Valid = true;
      // The primary key's fingerprint closes the line; older lines lack it.
      current.Fingerprint = words.size() > 10 ? words[10] : words.size() > 1 ? words[1] : std::string();
    }
    if (keyword == "NOTATION_NAME" && words.size() > 1) current.Notations.emplace_back(words[1], std::string());
    if (keyword == "NOTATION_DATA" && words.size() > 1 && !current.Notations.empty()) {
      // Long data arrive in several lines; the text after the keyword is one.
      const size_t at = line.find(' ', std::strlen(StatusPrefix));
      current.Notations.back().second += PercentDecoded(line.substr(at + 1));
    }
    const std::string problem = ProblemOf(keyword, words);
    if (!problem.empty() && current.Problem.empty()) current.Problem = problem;
  }

  if (signatures.empty()) {
    if (noData)
      reason = "the signature file holds no OpenPGP signature";
    else
      reason = "gpgv checked no signature (the signature file is no detached signature, or gpgv is missing)";
    return false;
  }
  for (const TSignatureStatus& signature : signatures) {
    if (!signature.Problem.empty()) {
      reason = signature.Problem;
      return false;
    }
    if (!signature.Good || !signature.Valid) {
      reason = "gpgv did not confirm the signature as good and valid";
      return false;
    }
    std::string names;
    bool named = false;
    for (const auto& [name, data] : signature.Notations) {
      if (name != SignedNameNotation) continue;
      if (data == signedName) named = true;
      names += (names.empty() ? "" : ", ") + ("\"" + data + "\"");
    }
    if (!named) {
      reason = names.empty() ? "the signature names no file (notation " + std::string(SignedNameNotation) + ")"
                             : "the signature was made for " + names + ", not for \"" + signedName + "\"";
      return false;
    }
    fingerprint = signature.Fingerprint;
  }
  if (!exitedZero) {
    // gpgv exits 0 only when every signature checked out.
    reason = "gpgv refused the signature";
    return false;
  }
  return true;
}

bool VerifyDetachedSignature(const std::string& file, const std::string& signature, const std::string& signedName,
                             const std::string& keyring, std::string& reason) {
  if (!UsableKeyring(keyring, reason) || !IsRegularFile(signature, "the signature", reason) ||
      !IsRegularFile(file, "the file", reason))
    return false;

  // An empty home of this check alone: no trustedkeys, no options, nothing
  // of GNUPGHOME or ~/.gnupg.
  const TPrivateDirectory home("tevro-gpgv");
  if (home.Path().empty()) {
    reason = "gpgv has no home: " + home.Error();
    return false;
  }
  LogIfOpen("Checking the signature of " + file + " with gpgv and " + keyring, 6);
  std::string output;
  // Only the status lines are read; gpgv's messages for people are dropped.
  const bool exitedZero =
      RunProgramCapture("gpgv", GpgvArguments(keyring, home.Path(), signature, file), output, false);
  LogIfOpen("gpgv status: " + output, 7);
  std::string fingerprint;
  if (!JudgeGpgvStatus(exitedZero, output, signedName, reason, fingerprint)) return false;
  LogIfOpen("Good signature of " + file + " by key " + fingerprint, 5);
  return true;
}
