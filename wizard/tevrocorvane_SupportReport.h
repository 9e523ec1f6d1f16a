// The support report of a run: one tar.gz (mode 0600) for whoever helps,
// with everything they ask for first and no secret in any byte. It holds, in
// the directory tevro-corvane-report/:
//   README.txt        what is in it and what was masked
//   facts.txt         the program's version, the distribution, the kernel and
//                     the machine's architecture, the host name, who ran it
//                     (user, root or sudo), when, the verdict, the places
//   steps.txt         every step with its outcome, time and notes
//   preflight.txt     the checks before the installation and their results
//   logs/...          the wizard's log and the run's part file, the setup
//                     script's log (when it can be read: as the user, or
//                     through the elevated runner)
//   setup/properties.conf, setup/result.conf
//                     the files handed to and from the setup script
// Every file passes through the log's masking (MaskSecrets) with every
// secret the run knows (its passwords, the password values of
// properties.conf) and the forms they take when a program encodes them
// (SecretForms); in properties.conf every password key's value is replaced.
// No host key, no environment.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tevrocorvane_RunRecord.h"

/// The keys of properties.conf whose values are passwords.
const std::vector<std::string>& PasswordPropertyKeys();

/// The password values of a properties.conf text (of PasswordPropertyKeys,
/// the non-empty ones).
std::vector<std::string> PropertySecrets(const std::string& properties);

/// The forms a secret takes when a program encodes it: URL-encoded (the
/// characters outside A-Z a-z 0-9 - . _ ~ as %XX, upper and lower case hex;
/// and with + for a blank), base64 (standard and URL alphabet) of the secret
/// at each of the three positions it may start at in encoded text: the
/// characters fixed by the secret's bytes alone. Only forms of at least
/// MinimumSecretFormLength characters, and not the secret itself.
std::vector<std::string> SecretForms(const std::string& secret);
inline constexpr size_t MinimumSecretFormLength = 4;

/// Every secret and its forms, the longest first: what the report masks.
std::vector<std::string> ReportSecrets(const std::vector<std::string>& secrets);

/// properties.conf for the report: each line of a password key keeps its
/// key and gets the mask for a non-empty value; then every secret and its
/// forms (ReportSecrets) are masked in every line, as the log masks.
std::string MaskedProperties(const std::string& properties, const std::vector<std::string>& secrets);

/// What a report is made of.
struct TReportInput {
  /// The run it tells about.
  TRunRecord Run;
  /// The secrets the caller knows (the elevation password, the answers'
  /// passwords); those of properties.conf are added.
  std::vector<std::string> Secrets;
  /// Reads a file as root (the setup script's log), at most `limit` bytes
  /// of its end, into `content`; null, or false: only what the user may read.
  std::function<bool(const std::string& path, size_t limit, std::string& content)> ReadAsRoot;
  /// The version line ("tevro-Corvane version: ...").
  std::string Version;
  /// The keys of the run's passwords (TRunRecord::Passwords) that the
  /// caller could not give: the setup script's log and result.conf, which
  /// only this masking could clean of them, are then left out.
  std::vector<std::string> MissingPasswords;
};

/// The value of `key` in a text of key=value lines (properties.conf, an
/// answers file); empty when it has none.
std::string PropertyValue(const std::string& text, const std::string& key);

/// The largest part of a file taken into the report: its last bytes.
inline constexpr size_t ReportFileLimit = 8 << 20;

/// The files of the report, each with its content (masked), in their order.
struct TReportFile {
  std::string Name;  ///< below tevro-corvane-report/
  std::string Content;
};
std::vector<TReportFile> ReportFiles(const TReportInput& input);

/// Writes ReportFiles as a tar archive, gzip-compressed, to `path`: made with
/// mode 0600 from the start, never through a link, replacing a file of the
/// user's there. False with `error`.
bool WriteSupportReport(const TReportInput& input, const std::string& path, std::string& error);

/// The bytes of a ustar archive of `files`, below `directory`.
std::string TarArchive(const std::string& directory, const std::vector<TReportFile>& files);
