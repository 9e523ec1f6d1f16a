// The answers file: the wizard's answers as plain "key=value" lines, saved
// from the overview and read back by the unattended run
// (tevro-corvane --check FILE, tevro-corvane --answers FILE).
//
// Format (UTF-8, lines end with LF):
// - a line is "key=value", a comment (its first non-blank character is "#")
//   or blank (nothing but blanks and tabs);
// - the value is everything after the first "=", taken exactly as written:
//   not trimmed, "#" and "=" included; it cannot hold a line break (CR);
// - every key at most once; setup_type is required; any other key left out
//   takes the wizard's default (the distribution and the language take what
//   the host and LANG give, as they do in the wizard);
// - the keys are those of properties.conf for the answers it carries, plus
//   the wizard's own choices setup_type, language, distribution and
//   elevation, and allow_default_admin_password for the run without a
//   window (see AnswerKeyNames and the sample file docs/tevro-answers.sample.conf);
// - the answers of the custom setup's pages (repositories, proxy, Grafana
//   repository, channel, reboot) only in a file with setup_type=custom;
// - the two passwords of the answers (admin user, UCS administrator) may be
//   given in the file, which then must not be readable by others; the
//   wizard never saves them, and no key holds the sudo or root password.
#pragma once

#include <map>
#include <string>
#include <vector>

class TCorvaneData;

/// The keys whose values are passwords (never saved by the wizard).
inline constexpr const char* AdminPasswordKey = "tevro_admin_user_password";
inline constexpr const char* UcsPasswordKey = "ucs_master_admin_password";
/// "true": the run may create the admin user with this build's default
/// admin password (as --allow-default-admin-password). Never saved by the
/// wizard.
inline constexpr const char* AllowDefaultAdminPasswordKey = "allow_default_admin_password";

/// What an answers file says: the value of each key it gives, exactly as
/// written. Keys it leaves out are absent.
struct TAnswers {
  std::map<std::string, std::string> Values;

  bool Has(const std::string& key) const { return Values.count(key) != 0; }
  /// The value of `key`, or `fallback` when it is absent.
  std::string Value(const std::string& key, const std::string& fallback = {}) const;
  /// setup_type is "custom".
  bool CustomSetup() const { return Value("setup_type") == "custom"; }
  /// Elevation through sudo unless elevation is "root".
  bool UseSudo() const { return Value("elevation") != "root"; }
  /// The admin or the UCS password is among the values.
  bool HoldsPassword() const;
  /// The installation data these answers make would create the admin user
  /// with this build's default admin password (TCorvaneData's
  /// AdminGetsDefaultPassword after ApplyAnswers), seen from the answers
  /// alone, before any data exists.
  bool AdminGetsDefaultPassword() const;
  /// allow_default_admin_password is "true".
  bool AllowDefaultAdminPassword() const { return Value(AllowDefaultAdminPasswordKey) == "true"; }
};

/// Every key of the format, in the order a saved file lists them.
const std::vector<std::string>& AnswerKeyNames();

/// Largest answers file read, in bytes.
inline constexpr size_t AnswersFileLimit = 1 << 20;

/// Reads answers text. On a fault (a line that is no key=value, an unknown
/// key, a key given twice, a value with a line break or a value outside its
/// choices, a custom-setup answer in a standard file, bytes that are not
/// UTF-8, no setup_type) false with `error` naming `fileName` and the line:
/// "FILE:LINE: text" (just "FILE: text" for a missing key). A value is never
/// shown in an error unless it is one of a fixed set of choices.
bool ParseAnswers(const std::string& text, const std::string& fileName, TAnswers& answers, std::string& error);

/// Reads and checks the answers file at `path` (see ReadInputFile): refused
/// when a user other than root or the one running the program (or the one
/// who called sudo) could change it, and when it holds a password and
/// others can read it.
bool ReadAnswersFile(const std::string& path, TAnswers& answers, std::string& error);

/// The data the wizard's pages store when every answer keeps its default:
/// the data's defaults, the setup type, and the UCS password the server
/// options page starts with (the build's default admin password).
void SetAnswerDefaults(TCorvaneData& data, bool customSetup);

/// The installation data as the answers say: every answer the file leaves
/// out gets its default again (SetAnswerDefaults); the product version follows the repository
/// as on the repository page; the standard setup keeps the custom pages'
/// defaults. The distribution is not touched.
void ApplyAnswers(const TAnswers& answers, TCorvaneData& data);

/// What the wizard saves: setup type, language, the distribution as
/// confirmed, elevation and every answer of `data`, without the passwords;
/// the custom pages' answers only for the custom setup.
TAnswers WizardAnswers(const TCorvaneData& data, const std::string& languageCode, bool useSudo);

/// The lines of an answers file: a commented header, then each key of
/// `answers` in the order of AnswerKeyNames, and for each password left out
/// a comment saying how the run gets it.
std::vector<std::string> AnswersFileLines(const TAnswers& answers);

/// Writes WizardAnswers(...) to `path` with mode 0600 from the start; a
/// symbolic link or anything but a regular file at `path` is refused, never
/// followed. False with `error` when it cannot be written.
bool SaveAnswersFile(const std::string& path, const TCorvaneData& data, const std::string& languageCode, bool useSudo,
                     std::string& error);
