#include "TevroLinuxInstaller_QueryData.h"

TTevroLinuxInstallerData::TTevroLinuxInstallerData() {
  // The release is asked first; each getter runs its own detection. The
  // commands of both run together ahead of them (the start-up waits for the
  // slowest one, not for all of them in a row); each getter still takes and
  // logs its own results, in its own order.
  const TCommandsStartedAhead ahead(DetectionCommands());
  const std::string release = GetDistributionRelease();
  const std::string name = GetDistributionName();
  DistrInfo = std::make_unique<TDistributionInfo>(name, release);
}

TTevroLinuxInstallerData::~TTevroLinuxInstallerData() = default;
