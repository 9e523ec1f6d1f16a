/*
 * Holds the wizard's answers and puts them back to their defaults, for the whole object or for one
 * group. The constructor runs SetDefaultValues, which calls the two group resets, so each group's
 * defaults stand in one place.
 */
#include "tevrocorvane_QueryData.h"

#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroSettings.h"

TCorvaneData* CorvaneData = nullptr;

void TSplitData::SetEntries(const std::string& value) {
  // The comparison is exact: "true" shows the yes text, while "True" or an empty value shows the
  // no text. The overview text is fixed at this call and stays in that language until the next
  // one.
  PropertyEntry = value;
  OverviewEntry = ResourceText(CommonCatalogue, value == "true" ? "rsyes" : "rsno");
}

TCorvaneData::TCorvaneData() { SetDefaultValues(); }

TCorvaneData::~TCorvaneData() = default;

void TCorvaneData::SetDefaultValues() {
  CustomSetup = false;
  CopyModules = std::make_unique<TSplitData>();
  CopyModules->SetEntries("false");
  Backend = "mysql";
  UcsPassword.clear();
  Reboot = std::make_unique<TSplitData>();
  // Reboot has to exist by now, since this call dereferences it.
  SetCustomOnlyDefaults();
  Dhcp = std::make_unique<TSplitData>();
  Dhcp->SetEntries("false");
  SetNetworkDefaults();
  AdminName = DefaultAdminName;
  AdminPassword = DefaultAdminPassword;
  IpName = "auto";
  IpNumber = "auto";
}

void TCorvaneData::SetNetworkDefaults() {
  Symlink = "default.nomenu";
  Netmask.clear();
  NetworkAddress.clear();
  Domain.clear();
  Nameserver.clear();
  Gateway.clear();
}

bool TCorvaneData::AdminGetsDefaultPassword() const {
  return !AdminName.empty() && AdminPassword == DefaultAdminPassword;
}

void TCorvaneData::SetCustomOnlyDefaults() {
  TevroVersion = "tevro 4.3";
  Repo = DefaultRepository;
  Proxy.clear();
  RepoNoCache = DefaultRepository;
  GrafanaRepo = GrafanaOssRepository;
  RepoKind = "testing";
  Reboot->SetEntries("false");
}
