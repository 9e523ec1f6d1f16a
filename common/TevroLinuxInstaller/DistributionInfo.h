// Which distribution and release the host runs, whether it is supported, and
// its package-manager command line.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "TevroLinuxInstaller_RunCommand.h"  // TAheadCommand

enum class TSupportedDistribution {
  AlmaLinux_8,
  AlmaLinux_9,
  Debian_10,
  Debian_11,
  Debian_12,
  openSUSE_15_4,
  openSUSE_15_5,
  openSUSE_15_6,
  OracleServer_8,
  OL_9,
  RedHatEnterprise_8,
  RHEL_9,
  Rocky_8,
  Rocky_9,
  SUSE_15_1,
  SUSE_15_2,
  SUSE_15_3,
  SUSE_15_4,
  SUSE_15_5,
  Univention_4_4,
  Univention_5_0,
  Ubuntu_18_04,
  Ubuntu_20_04,
  Ubuntu_22_04,
  Ubuntu_24_04,
  Other
};

/// Pure; no logging.
TSupportedDistribution IdentifySupportedDistribution(const std::string& name, const std::string& release);

/// Seven lines joined by LF, no LF at the end.
extern const std::string SupportedDistributionsText;

class TDistributionInfo {
public:
  TDistributionInfo(const std::string& name, const std::string& release);
  /// Stores both, logs them at level 1, and re-determines the supported entry
  /// and, for a supported one, the package-manager command.
  void SetDistribution(const std::string& name, const std::string& release);

  std::string DistributionName;
  std::string DistributionRelease;
  TSupportedDistribution SupportedDistribution = TSupportedDistribution::Other;
  std::string PackageManagerCommand;
};

std::vector<std::string> getLinuxReleaseInfo();
bool ReadLsbRelease(std::vector<std::string>& list);
/// Appends a "key=value" line for each line of `lsb_release --all` output
/// that has a colon (the value up to a second colon, trimmed) and logs the
/// output at level 8.
void AppendLsbReleaseInfo(const std::string& output, std::vector<std::string>& list);
/// keyMap entries are "Output key=File key".
bool ReadReleaseFile(const std::string& path, const std::vector<std::string>& keyMap, std::vector<std::string>& list);
/// The same reading of a release file's `contents`: one "Output key=value"
/// line per keyMap entry, in its order.
void ReadReleaseText(const std::string& contents, const std::vector<std::string>& keyMap,
                     std::vector<std::string>& list);
std::vector<std::string> GetSystemInfo();
std::string GetDistributionName();
std::string GetDistributionRelease();
/// The commands of one GetSystemInfo (lsb_release --all and the eight
/// uname queries), in the order it runs them, for TCommandsStartedAhead.
std::vector<TAheadCommand> SystemInfoCommands();
/// The commands of the installation data's detection: those of
/// GetDistributionRelease, then those of GetDistributionName.
std::vector<TAheadCommand> DetectionCommands();
/// Value of the first "key=value" line whose key equals `key` ignoring case.
std::string ReleaseInfoValue(const std::vector<std::string>& list, const std::string& key);

void SplitText(const std::string& text, const std::string& separator, std::vector<std::string>& list);
bool DivideAtFirst(const std::string& separator, const std::string& text, std::string& head, std::string& tail);
