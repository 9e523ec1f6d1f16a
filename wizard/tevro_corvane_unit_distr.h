// The distribution dialog of the wizard: confirms or corrects the detected
// distribution and ends the program when it is not supported.
#pragma once

#include <string>

#include "TevroLinuxInstaller_DistributionForm.h"

/// Name and release from an edited field text: split at the first blank; a
/// text without a blank gives an empty name and the whole text as release.
void SplitDistributionText(const std::string& text, std::string& name, std::string& release);

class TDistribution : public TTevroLinuxInstallerDistributionForm {
  Q_OBJECT
public:
  explicit TDistribution(QWidget* parent = nullptr);

  void FormActivate() override;
  /// Accepts, applies an edited text, and ends the program with status 1
  /// when the distribution is not supported.
  void BtnNextClick() override;
};

extern TDistribution* Distribution;
