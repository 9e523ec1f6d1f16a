// Base of the installation data object: the distribution it is for.
#pragma once

#include <memory>

#include "DistributionInfo.h"

class TTevroLinuxInstallerData {
public:
  /// Detects the distribution (release first, then name).
  TTevroLinuxInstallerData();
  virtual ~TTevroLinuxInstallerData();
  TTevroLinuxInstallerData(const TTevroLinuxInstallerData&) = delete;
  TTevroLinuxInstallerData& operator=(const TTevroLinuxInstallerData&) = delete;

  std::unique_ptr<TDistributionInfo> DistrInfo;
};
