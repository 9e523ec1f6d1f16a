// The installation run for the tevro server: hands the answers to the setup
// script and reads its verdict.
#pragma once

#include <string>
#include <vector>

#include "TevroLinuxInstaller_InstallationScriptExecuter.h"
#include "tevrocorvane_QueryData.h"

class TLTevroServerInstallationScriptExecuter : public TInstallationScriptExecuter {
public:
  using TInstallationScriptExecuter::TInstallationScriptExecuter;

  /// Chooses the package, then writes properties.conf into its script
  /// directory.
  void PrepareInstallation() override;
  /// Shows the "Installing" text, presets result.conf and runs the setup
  /// script with the interpreter in batch mode.
  void RunInstallationScript() override;
  /// True when result.conf says "failed" and a downloaded package is in play.
  bool ShouldTryOlderVersion() override;
  void ReportResult() override;
  std::vector<std::string> ConfidentialTexts() const override;

  /// The answers written into properties.conf (not owned); null: none,
  /// and the run fails.
  const TCorvaneData* Data = nullptr;
  /// The properties.conf files of this run that still hold the passwords.
  std::vector<std::string> PasswordsOnDisk;

  /// Once a pass's setup script has ended (or could not start), and at the
  /// report: rewrites every file of PasswordsOnDisk without the passwords
  /// (RemovePasswordsFromPropertiesFile), a level-6 line for each, a level-3
  /// line for one that keeps them.
  void RemovePasswordsFromDisk();

private:
  /// First line of result.conf; "failed" (logged) when it cannot be read.
  std::string ResultLine() const;
};

/// The 21 property lines of `data`, in their order.
std::vector<std::string> PropertyLines(const TCorvaneData& data);

/// Fills `lines` from `data` when it is empty, hands scriptDirectory +
/// "properties.conf" to the user and writes it (mode 0600) with every line
/// followed by LF. False, with the reason in `error`, when it cannot be
/// written, and before touching the file when a value holds CR or LF.
bool WritePropertiesFile(const std::string& scriptDirectory, const TCorvaneData& data, TRunCommandElevated& runner,
                         std::vector<std::string>& lines, std::string& error);

/// `lines` with the values of the two passwords (the admin user's and the
/// UCS administrator's) removed: "tevro_admin_user_password=" and
/// "ucs_master_admin_password=" end their lines.
std::vector<std::string> PropertyLinesWithoutPasswords(const std::vector<std::string>& lines);
/// What the run leaves of a properties.conf once its setup script has
/// ended: the same lines without the passwords (the answers stay readable
/// for whoever looks into a failure), written into the user's own file.
/// What is no longer that file (the setup script replaced it, a link) is
/// removed instead. True also when nothing is there; false, with the reason
/// in `error`, when the passwords are still on disk.
bool RemovePasswordsFromPropertiesFile(const std::string& path, const std::vector<std::string>& lines,
                                       TRunCommandElevated& runner, std::string& error);
