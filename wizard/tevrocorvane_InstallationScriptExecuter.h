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
