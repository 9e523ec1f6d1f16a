// The distribution dialog of the wizard: confirms or corrects the detected
// distribution and ends the program when it is not supported.
#pragma once

#include <string>

#include "TevroLinuxInstaller_DistributionForm.h"

class TDistribution : public TTevroLinuxInstallerDistributionForm {
  Q_OBJECT
public:
  explicit TDistribution(QWidget* parent = nullptr);

  void FormActivate() override;
  /// Accepts, applies an edited text (ApplyDistributionText), and ends the
  /// program with status 1 when the distribution is not supported
  /// (RefuseUnsupportedDistribution).
  void BtnNextClick() override;
};

extern TDistribution* Distribution;
