/*
 * Defines the answers file, which carries the installation wizard's answers as key=value lines for
 * a run without a display. A single table, AnswerKeys, says which keys exist, what values they
 * take and which TCorvaneData field they fill, and reading, applying and saving all go through it.
 * Reading runs from ReadAnswersFile through ParseAnswers into a TAnswers map, which ApplyAnswers
 * then puts over the defaults in TCorvaneData. Saving goes the other way: WizardAnswers collects
 * the data into a TAnswers, AnswersFileLines lays it out, and SaveAnswersFile writes it.
 */
#include "tevrocorvane_AnswersFile.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

#include "TevroLinuxInstaller_InputFile.h"
#include "TevroLinuxInstaller_InstallationScriptExecuter.h"
#include "TevroLinuxInstaller_PoReader.h"
#include "TevroLinuxInstaller_Text.h"
#include "TevroSettings.h"  // DefaultAdminPassword
#include "tevrocorvane_PageLogic.h"
#include "tevrocorvane_QueryData.h"

namespace {

/// The page (or dialog) that asks for a key; a saved file groups by it.
enum class TSection { Welcome, Repositories, ServerOptions, Network, Admin, Authentication };

// One row of the key table. The methods below return a changed copy, so a row is built by chaining
// them in any order and stays constant once it is in the table.
struct TAnswerKey {
  TAnswerKey(const char* key, TSection section) : Key(key), Section(section) {}
  TAnswerKey OneOf(std::vector<std::string> choices) const {
    TAnswerKey entry = *this;
    entry.Choices = std::move(choices);
    return entry;
  }
  TAnswerKey CustomSetupOnly() const {
    TAnswerKey entry = *this;
    entry.CustomOnly = true;
    return entry;
  }
  // The type of the member pointer picks the overload: a plain string field lands in Text, a
  // TSplitData field in YesNo. ApplyAnswers and WizardAnswers test both pointers to see how a key
  // is stored.
  TAnswerKey Sets(std::string TCorvaneData::*field) const {
    TAnswerKey entry = *this;
    entry.Text = field;
    return entry;
  }
  TAnswerKey Sets(std::unique_ptr<TSplitData> TCorvaneData::*field) const {
    TAnswerKey entry = *this;
    entry.YesNo = field;
    return entry;
  }
  TAnswerKey Explained(const char* note) const {
    TAnswerKey entry = *this;
    entry.Note = note;
    return entry;
  }
  // Sets the flag and the source together, because AnswersFileLines appends SecretSource for an
  // absent secret without testing it for null.
  TAnswerKey Password(const char* source) const {
    TAnswerKey entry = *this;
    entry.Secret = true;
    entry.SecretSource = source;
    return entry;
  }

  const char* Key;
  TSection Section;
  /// The values the key may have; empty: any text.
  std::vector<std::string> Choices;
  /// Asked only on the custom setup's pages.
  bool CustomOnly = false;
  /// A password: never saved, and the file must be private when it holds it.
  bool Secret = false;
  /// How the run gets a password the file leaves out.
  const char* SecretSource = nullptr;
  /// A comment a saved file puts above the key.
  const char* Note = nullptr;
  /// The field of the installation data it sets (none for the wizard's own
  /// choices).
  std::string TCorvaneData::*Text = nullptr;
  // Like Text, for an answer held in a TSplitData: written with SetEntries, read back from
  // PropertyEntry.
  std::unique_ptr<TSplitData> TCorvaneData::*YesNo = nullptr;
};

// The order of the rows is the order of a saved file. Keep the keys of one section next to each
// other, or AnswersFileLines writes that section's heading again. A row without Sets is checked by
// ParseAnswers but skipped by ApplyAnswers; WizardAnswers fills such keys by hand where it saves
// them.
const std::vector<TAnswerKey>& AnswerKeys() {
  using S = TSection;
  using D = TCorvaneData;
  const std::vector<std::string> yesNo = {"true", "false"};
  static const std::vector<TAnswerKey> keys = {
      TAnswerKey("setup_type", S::Welcome).OneOf({"standard", "custom"}),
      TAnswerKey("language", S::Welcome).OneOf({"de", "en", "es", "fr"}),
      TAnswerKey("distribution", S::Welcome)
          .Explained("name and release as confirmed; left out, each host's own is used"),
      TAnswerKey("tevro_online_repository", S::Repositories).CustomSetupOnly().Sets(&D::Repo),
      TAnswerKey("proxy", S::Repositories).CustomSetupOnly().Sets(&D::Proxy),
      TAnswerKey("tevro_noproxy_online_repository", S::Repositories).CustomSetupOnly().Sets(&D::RepoNoCache),
      TAnswerKey("grafana_online_repository", S::Repositories).CustomSetupOnly().Sets(&D::GrafanaRepo),
      TAnswerKey("repo_kind", S::Repositories)
          .OneOf({"stable", "testing", "experimental"})
          .CustomSetupOnly()
          .Sets(&D::RepoKind),
      TAnswerKey(UcsPasswordKey, S::ServerOptions)
          .Password("TEVRO_UCS_PASSWORD or --ucs-password-file FILE")
          .Sets(&D::UcsPassword),
      TAnswerKey("allow_reboot", S::ServerOptions).OneOf(yesNo).CustomSetupOnly().Sets(&D::Reboot),
      TAnswerKey("install_and_configure_dhcp", S::ServerOptions).OneOf(yesNo).Sets(&D::Dhcp),
      TAnswerKey("patch_default_link_for_bootimage", S::ServerOptions)
          .OneOf({"default.menu", "default.nomenu"})
          .Sets(&D::Symlink),
      TAnswerKey("netmask", S::Network).Sets(&D::Netmask),
      TAnswerKey("network", S::Network).Sets(&D::NetworkAddress),
      TAnswerKey("dnsdomain", S::Network).Sets(&D::Domain),
      TAnswerKey("nameserver", S::Network).Sets(&D::Nameserver),
      TAnswerKey("gateway", S::Network).Sets(&D::Gateway),
      TAnswerKey("tevro_admin_user_name", S::Admin).Sets(&D::AdminName),
      TAnswerKey(AdminPasswordKey, S::Admin)
          .Password("TEVRO_ADMIN_PASSWORD or --admin-password-file FILE")
          .Sets(&D::AdminPassword),
      TAnswerKey(AllowDefaultAdminPasswordKey, S::Admin)
          .OneOf(yesNo)
          .Explained("true: the admin user may be created with the build's default password"),
      TAnswerKey("myipname", S::Admin).Sets(&D::IpName),
      TAnswerKey("myipnumber", S::Admin).Sets(&D::IpNumber),
      TAnswerKey("elevation", S::Authentication).OneOf({"sudo", "root"}),
  };
  return keys;
}

// Exact comparison, so a key with a blank before or after it is not found. The pointer goes into
// the static table and stays valid while the program runs; null means unknown key.
const TAnswerKey* FindAnswerKey(std::string_view key) {
  for (const TAnswerKey& entry : AnswerKeys())
    if (key == entry.Key) return &entry;
  return nullptr;
}

const char* SectionHeading(TSection section) {
  switch (section) {
    case TSection::Welcome:
      return "# Welcome page and distribution";
    case TSection::Repositories:
      return "# Repositories and channel (custom setup only)";
    case TSection::ServerOptions:
      return "# Server options";
    case TSection::Network:
      return "# Network data for the DHCP server";
    case TSection::Admin:
      return "# Admin user and address";
    case TSection::Authentication:
      return "# Authentication";
  }
  return "#";
}

/// A key or a choice value as an error shows it: quoted, control bytes as
/// \xNN, at most 60 bytes.
std::string Shown(std::string_view text) {
  std::string out = "\"";
  const size_t limit = 60;
  for (size_t i = 0; i < text.size() && i < limit; ++i) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and the test
    // below would escape UTF-8 letters as control bytes.
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    } else {
      out += text[i];
    }
  }
  // The limit counts bytes of the input, not of the output: a tab takes one of the 60 but appears
  // as the four characters \x09.
  if (text.size() > limit) out += "...";
  return out + "\"";
}

std::string JoinChoices(const std::vector<std::string>& choices) {
  std::string out;
  for (size_t i = 0; i < choices.size(); ++i) out += (i > 0 ? ", " : "") + choices[i];
  return out;
}

bool IsBlankLine(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

bool IsCommentLine(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == '#';
}

}  // namespace

// The fallback stands in only for an absent key. A key given with nothing after the equals sign
// yields the empty string.
std::string TAnswers::Value(const std::string& key, const std::string& fallback) const {
  const auto found = Values.find(key);
  return found != Values.end() ? found->second : fallback;
}

bool TAnswers::HoldsPassword() const { return Has(AdminPasswordKey) || Has(UcsPasswordKey); }

// Works on the effective answers: a password left out counts as the default one, and a user name
// left out as the default name. A name given as empty makes the result false whatever the password
// is.
bool TAnswers::AdminGetsDefaultPassword() const {
  return !Value("tevro_admin_user_name", DefaultAdminName).empty() &&
         Value(AdminPasswordKey, DefaultAdminPassword) == DefaultAdminPassword;
}

const std::vector<std::string>& AnswerKeyNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const TAnswerKey& entry : AnswerKeys()) list.emplace_back(entry.Key);
    return list;
  }();
  return names;
}

// Stops at the first error. On failure `answers` is empty, so a caller cannot go on with half a
// file, and `error` names the file and, except for a missing setup_type, the line.
bool ParseAnswers(const std::string& text, const std::string& fileName, TAnswers& answers, std::string& error) {
  answers = TAnswers{};
  std::map<std::string, size_t> lineOfKey;
  auto fail = [&](size_t line, const std::string& message) {
    error = fileName + ":" + std::to_string(line) + ": " + message;
    answers = TAnswers{};
    return false;
  };

  std::string_view rest(text);
  // A UTF-8 byte order mark would otherwise become part of the first key and make it unknown.
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  for (size_t number = 1; !rest.empty(); ++number) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // The last line may lack its newline. Adding 1 to npos would wrap to 0, remove nothing and
    // keep the loop on that line forever.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);

    // The byte checks come before blank lines and comments are skipped, so they hold for comments
    // too.
    if (line.find('\0') != std::string_view::npos) return fail(number, "the line holds a NUL byte");
    if (!IsValidUtf8(line)) return fail(number, "the line is not UTF-8 text");
    const size_t equals = line.find('=');
    // An equals sign inside a comment does not make it a key line; this also decides whether an
    // error may quote the text before the sign as a key.
    const bool keyLine = equals != std::string_view::npos && !IsCommentLine(line);
    if (line.find('\r') != std::string_view::npos) {
      if (keyLine)
        return fail(number, "the value of " + Shown(line.substr(0, equals)) +
                                " holds a line break (a carriage return; the file must end its lines with LF only)");
      return fail(number, "the line holds a line break (a carriage return; the file must end its lines with LF only)");
    }
    // The other breaks some reader of properties.conf splits a line at.
    if (const char* lineBreak = LineBreakIn(line)) {
      if (keyLine)
        return fail(number,
                    "the value of " + Shown(line.substr(0, equals)) + " holds a line break (" + lineBreak + ")");
      return fail(number, std::string("the line holds a line break (") + lineBreak + ")");
    }
    if (IsBlankLine(line) || IsCommentLine(line)) continue;
    if (!keyLine) return fail(number, "the line is neither key=value nor a comment (#)");

    // Split at the first equals sign with nothing trimmed: "proxy=a=b" gives the key "proxy" and
    // the value "a=b".
    const std::string key(line.substr(0, equals));
    const std::string value(line.substr(equals + 1));
    const TAnswerKey* entry = FindAnswerKey(key);
    if (entry == nullptr) return fail(number, "unknown key " + Shown(key));
    if (const auto first = lineOfKey.find(key); first != lineOfKey.end())
      return fail(number, key + " is given twice (first on line " + std::to_string(first->second) + ")");
    // The comparison is exact, so "True" is refused where "true" is meant, and so is an empty
    // value.
    if (!entry->Choices.empty() &&
        std::find(entry->Choices.begin(), entry->Choices.end(), value) == entry->Choices.end())
      return fail(number, key + " is " + Shown(value) + "; it must be one of: " + JoinChoices(entry->Choices));
    lineOfKey[key] = number;
    answers.Values[key] = value;
  }

  if (!answers.Has("setup_type")) {
    error = fileName + ": setup_type is missing (setup_type=standard or setup_type=custom)";
    answers = TAnswers{};
    return false;
  }
  // Checked after the loop because setup_type may stand below the keys it rules out.
  if (!answers.CustomSetup()) {
    size_t first = 0;
    std::string firstKey;
    for (const auto& [key, line] : lineOfKey) {
      // The lookup cannot give null here: a key enters lineOfKey only after it was found in the
      // table.
      if (FindAnswerKey(key)->CustomOnly && (first == 0 || line < first)) {
        first = line;
        firstKey = key;
      }
    }
    if (first != 0) return fail(first, firstKey + " is an answer of the custom setup, but setup_type is standard");
  }
  return true;
}

bool ReadAnswersFile(const std::string& path, TAnswers& answers, std::string& error) {
  answers = TAnswers{};
  TInputFile file;
  if (!ReadInputFile(path, AnswersFileLimit, TrustedFileOwners(), file, error)) return false;
  // Tested before parsing, whatever the file holds, since its content steers an installation that
  // runs as root.
  if (file.OthersMayChange) {
    error = path + " can be changed by users other than root and you (owner uid " + std::to_string(file.Owner) +
            ", mode " + ModeText(file.Mode) +
            "); the installation runs as root with what it says. Make it yours and not writable by others "
            "(chmod go-w).";
    return false;
  }
  if (!ParseAnswers(file.Content, path, answers, error)) return false;
  // Can only be decided after parsing: a file without a password may be readable by others. The
  // answers are cleared so that the password read is not handed on with the failure.
  if (answers.HoldsPassword() && file.OthersMayRead) {
    answers = TAnswers{};
    error = path + " holds a password and others can read it (mode " + ModeText(file.Mode) +
            "): make it private (chmod 600) or give the password through the environment or a password file.";
    return false;
  }
  return true;
}

void SetAnswerDefaults(TCorvaneData& data, bool customSetup) {
  data.SetDefaultValues();
  data.CustomSetup = customSetup;
  // The server options page starts its UCS field with this text and stores
  // it on Next, shown or not: the same answers give the same properties.conf.
  data.UcsPassword = DefaultAdminPassword;
}

// Keys left out keep the values SetAnswerDefaults gives, so it has to run first. It must also
// leave the TSplitData objects in place, as SetEntries is called through them without a null test.
void ApplyAnswers(const TAnswers& answers, TCorvaneData& data) {
  SetAnswerDefaults(data, answers.CustomSetup());
  for (const TAnswerKey& entry : AnswerKeys()) {
    if (!answers.Has(entry.Key) || (entry.CustomOnly && !data.CustomSetup)) continue;
    const std::string value = answers.Value(entry.Key);
    if (entry.Text != nullptr) data.*entry.Text = value;
    if (entry.YesNo != nullptr) (data.*entry.YesNo)->SetEntries(value);
  }
  // Derived after the loop because it reads Repo, which an answer may just have replaced. A
  // standard setup keeps the version from the defaults.
  if (data.CustomSetup) data.TevroVersion = TevroVersionFromRepository(data.Repo);
}

TAnswers WizardAnswers(const TCorvaneData& data, const std::string& languageCode, bool useSudo) {
  TAnswers answers;
  answers.Values["setup_type"] = data.CustomSetup ? "custom" : "standard";
  // An empty code is left out rather than saved as "language=", which ParseAnswers would refuse as
  // none of the choices.
  if (!languageCode.empty()) answers.Values["language"] = languageCode;
  if (data.DistrInfo)
    answers.Values["distribution"] = data.DistrInfo->DistributionName + " " + data.DistrInfo->DistributionRelease;
  for (const TAnswerKey& entry : AnswerKeys()) {
    // This skip keeps passwords out of a saved file: AnswersFileLines finds the key absent and
    // writes a note on how to supply it instead.
    if (entry.Secret || (entry.CustomOnly && !data.CustomSetup)) continue;
    // An empty field is saved too, as in "gateway=". Read back, it sets the field to empty,
    // whereas a missing key would bring the default.
    if (entry.Text != nullptr) answers.Values[entry.Key] = data.*entry.Text;
    if (entry.YesNo != nullptr) {
      const auto& answer = data.*entry.YesNo;
      // A yes/no answer without an object is saved as "false", since the key accepts only "true"
      // or "false".
      answers.Values[entry.Key] = answer ? answer->PropertyEntry : std::string("false");
    }
  }
  answers.Values["elevation"] = useSudo ? "sudo" : "root";
  return answers;
}

std::vector<std::string> AnswersFileLines(const TAnswers& answers) {
  std::vector<std::string> lines = {
      "# tevro-Corvane answers: what the installation wizard was told, for an",
      "# installation without a display:",
      "#   tevro-corvane --check FILE      shows what would be installed",
      "#   tevro-corvane --answers FILE    installs",
      "# A line is key=value, the value taken exactly as it stands (blanks",
      "# included); a line beginning with # is a comment. A key left out takes",
      "# the wizard's default.",
  };
  bool headingWritten = false;
  TSection section = TSection::Welcome;
  // Writes a blank line and the heading when the section changes. The flag is needed because
  // `section` already starts as Welcome, whose heading would otherwise never appear.
  auto heading = [&](TSection current) {
    if (headingWritten && section == current) return;
    lines.emplace_back();
    lines.emplace_back(SectionHeading(current));
    headingWritten = true;
    section = current;
  };
  for (const TAnswerKey& entry : AnswerKeys()) {
    if (!answers.Has(entry.Key)) {
      // An absent password leaves a note in its section; other absent keys, such as the
      // custom-only ones of a standard setup, leave no trace.
      if (entry.Secret) {
        heading(entry.Section);
        lines.push_back(std::string("# ") + entry.Key + " is not saved: give it as " + entry.SecretSource + ".");
      }
      continue;
    }
    heading(entry.Section);
    if (entry.Note != nullptr) lines.push_back(std::string("# ") + entry.Note);
    if (!entry.Choices.empty()) lines.push_back("# one of: " + JoinChoices(entry.Choices));
    lines.push_back(std::string(entry.Key) + "=" + answers.Value(entry.Key));
  }
  // Adds nothing when the elevation key has already opened this section; otherwise it gives the
  // closing lines their heading.
  heading(TSection::Authentication);
  lines.emplace_back("# The sudo or root password is never saved: give it as TEVRO_PASSWORD or");
  lines.emplace_back("# --password-file FILE (run as root, none is needed).");
  return lines;
}

bool SaveAnswersFile(const std::string& path, const TCorvaneData& data, const std::string& languageCode, bool useSudo,
                     std::string& error) {
  return WritePrivateLines(path, AnswersFileLines(WizardAnswers(data, languageCode, useSudo)), error);
}
