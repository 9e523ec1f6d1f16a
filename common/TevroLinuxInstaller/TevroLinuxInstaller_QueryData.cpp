#include "TevroLinuxInstaller_QueryData.h"

TTevroLinuxInstallerData::TTevroLinuxInstallerData() {
  // The release is asked first; each getter runs its own detection.
  const std::string release = GetDistributionRelease();
  const std::string name = GetDistributionName();
  DistrInfo = std::make_unique<TDistributionInfo>(name, release);
}

TTevroLinuxInstallerData::~TTevroLinuxInstallerData() = default;
