// All answers of the wizard, collected in the one object CorvaneData.
#pragma once

#include <memory>
#include <string>

#include "TevroLinuxInstaller_QueryData.h"

/// One yes/no answer in its two forms.
class TSplitData {
public:
  /// PropertyEntry = value; OverviewEntry = current rsyes text when value is
  /// exactly "true", else current rsno text.
  void SetEntries(const std::string& value);

  std::string OverviewEntry;  ///< as shown on the overview (translated)
  std::string PropertyEntry;  ///< as written to properties.conf
};

/// The admin user a new installation creates unless told otherwise.
inline constexpr const char* DefaultAdminName = "adminuser";

class TCorvaneData : public TTevroLinuxInstallerData {
public:
  TCorvaneData();
  ~TCorvaneData() override;

  /// An admin user is created (AdminName is not empty) with this build's
  /// default admin password, which every copy of the program knows.
  bool AdminGetsDefaultPassword() const;

  void SetDefaultValues();
  /// The answers only the custom setup asks for (repositories, proxy,
  /// Grafana repository and with them the version, channel, reboot) take
  /// their defaults again: the standard setup never carries answers of a
  /// custom path the user left.
  void SetCustomOnlyDefaults();
  /// The answers only a DHCP server asks for (the boot-menu link and the
  /// network data) take their defaults again.
  void SetNetworkDefaults();

  bool CustomSetup = false;
  std::string TevroVersion;
  std::string Repo;
  std::string Proxy;
  std::string RepoNoCache;
  std::string GrafanaRepo;
  std::unique_ptr<TSplitData> CopyModules;
  std::string Backend;
  std::string RepoKind;
  std::string UcsPassword;
  std::unique_ptr<TSplitData> Reboot;
  std::unique_ptr<TSplitData> Dhcp;
  std::string Symlink;
  std::string Netmask;
  std::string NetworkAddress;
  std::string Domain;
  std::string Nameserver;
  std::string Gateway;
  std::string AdminName;
  std::string AdminPassword;
  std::string IpName;
  std::string IpNumber;
};

/// The installation data object; created by the welcome page.
extern TCorvaneData* CorvaneData;
