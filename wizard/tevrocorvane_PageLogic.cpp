#include "tevrocorvane_PageLogic.h"

#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_Text.h"
#include "tevrocorvane_QueryData.h"
#include "tvnetworkcalculator.h"

// The result is more than a display text: PreflightRequestFor chooses the package server by it, so
// a change of wording must be matched there.
std::string TevroVersionFromRepository(const std::string& repository) {
  return repository.find("4.3") != std::string::npos ? "tevro 4.3" : "tevro 4.2";
}

std::string FirstCheckedCaption(const std::vector<std::pair<bool, std::string>>& choices,
                                const std::string& otherwise) {
  for (const auto& [checked, caption] : choices) {
    if (checked) return caption;
  }
  return otherwise;
}

namespace {

// Continuation bytes have the top bits 10: 0xA9 & 0xC0 is 0x80, while an ASCII letter such as 0x41
// gives 0x40.
bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

/// Length of the well-formed UTF-8 sequence starting at `pos`, or 1.
size_t SequenceLength(const std::string& text, size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  size_t length = 1;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms, and leads above 0xF4
  // because they would pass U+10FFFF. Such bytes keep the length 1.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  // A sequence cut off by the end of the text counts byte by byte; the check also keeps the loop
  // below inside the string.
  if (pos + length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuationByte(static_cast<unsigned char>(text[pos + i]))) return 1;
  }
  return length;
}

}  // namespace

std::string MaskPassword(const std::string& password) {
  std::string masked;
  // The step is at least 1, so the loop ends on malformed input too. For the bytes 61 C3 A9 it
  // goes from 0 to 1 to 3 and gives two stars.
  for (size_t pos = 0; pos < password.size(); pos += SequenceLength(password, pos)) {
    masked += '*';
  }
  return masked;
}

bool IsUniventionName(const std::string& name) { return LowerAscii(name) == "univention"; }

void StoreRepositoryAnswers(const TRepositoryAnswers& a, TCorvaneData& data) {
  data.Repo = a.DefaultRepoChecked ? a.DefaultRepoText : a.OtherRepoText;
  data.TevroVersion = TevroVersionFromRepository(data.Repo);
  data.Proxy =
      FirstCheckedCaption({{a.ProxyNoneChecked, ""}, {a.ProxySampleChecked, a.ProxySampleCaption}}, a.OtherProxyText);
  data.RepoNoCache = a.DefaultNoCacheChecked ? a.DefaultNoCacheText : a.OtherNoCacheText;
  data.GrafanaRepo = FirstCheckedCaption(
      {{a.GrafanaOssChecked, a.GrafanaOssCaption}, {a.GrafanaEnterpriseChecked, a.GrafanaEnterpriseCaption}},
      a.OtherGrafanaText);
}

std::string RepoKindFromChoice(bool stableChecked, const std::string& stableCaption, bool testingChecked,
                               const std::string& testingCaption, const std::string& experimentalCaption) {
  return FirstCheckedCaption({{stableChecked, stableCaption}, {testingChecked, testingCaption}}, experimentalCaption);
}

void StoreServerOptions(const TServerOptionsAnswers& a, TCorvaneData& data) {
  data.UcsPassword = a.UcsPassword;
  data.Reboot->SetEntries(a.RebootAsked && a.RebootYesChecked ? "true" : "false");
  data.Dhcp->SetEntries(a.DhcpYesChecked ? "true" : "false");
  if (a.DhcpYesChecked) {
    data.Symlink = a.MenuChecked ? a.MenuCaption : a.NoMenuCaption;
    return;
  }
  // Without the DHCP server the overview shows no network data and no
  // boot-menu link: what was typed for them before DHCP was switched off
  // is not what the user confirms, so they take their defaults again.
  data.SetNetworkDefaults();
}

TServerOptionsVisibility ServerOptionsVisibility(bool customSetup, const std::string& distributionName) {
  TServerOptionsVisibility v;
  v.UcsPassword = IsUniventionName(distributionName);
  v.Reboot = customSetup;
  v.CaptionIdentifier = customSetup ? "rscapquery3" : "rscapquery";
  return v;
}

// Returns one top per block, hidden ones included, so indexes match the input. With gap 10 and
// height 20, then a hidden block with gap 5 and height 30, then gap 5 and height 40, the tops are
// 10, 35 and 35: the hidden block leaves the bottom edge at 30.
std::vector<int> StackBlockTops(const std::vector<TStackedBlock>& blocks) {
  std::vector<int> tops;
  int bottom = 0;  // bottom edge of the last visible block, or the window top
  for (const auto& block : blocks) {
    const int top = bottom + block.Gap;
    tops.push_back(top);
    if (block.Visible) bottom = top + block.Height;
  }
  return tops;
}

const std::vector<std::string>& NetworkDetailKeys() {
  static const std::vector<std::string> keys = {"IP4.ADDRESS[1]", "IP4.ADDRESS[2]", "IP4.ADDRESS[3]", "IP4.DOMAIN[1]",
                                                "IP4.DOMAIN[2]",  "IP4.DOMAIN[3]",  "IP4.DNS[1]",     "IP4.DNS[2]",
                                                "IP4.DNS[3]",     "IP4.GATEWAY"};
  return keys;
}

TNetworkSuggestions InitialNetworkSuggestions() {
  TNetworkSuggestions rows;
  rows.Netmask.Sample = "255.255.0.0";
  rows.Address.Sample = "10.100.0.0";
  rows.Nameserver.Sample = "10.100.1.2";
  rows.Gateway.Sample = "10.100.1.2";
  return rows;
}

void ApplyNetworkAnswers(const std::vector<std::string>& answers, TNetworkSuggestions& rows) {
  auto answer = [&answers](size_t i) -> std::string { return i < answers.size() ? answers[i] : std::string(); };

  // Netmask and network address, one position per address, up to the first empty one.
  for (size_t k = 0; k < 3; ++k) {
    const std::string value = answer(k);
    if (value.empty()) break;
    const size_t slash = value.find('/');
    if (slash == std::string::npos) continue;  // no prefix: nothing to suggest here
    const std::string address = value.substr(0, slash);
    std::string prefix = value.substr(slash + 1);
    const size_t nextSlash = prefix.find('/');
    if (nextSlash != std::string::npos) prefix.resize(nextSlash);
    // Netmask and network address use the same position k, so suggestion k of both rows comes from
    // the same address. A skipped position stays a gap; later ones do not move up.
    rows.Netmask.Shown[k] = true;
    rows.Netmask.Captions[k] = GetNetmask(prefix);
    rows.Address.Shown[k] = true;
    rows.Address.Captions[k] = GetNetworkAddress(address, prefix);
    if (k == 2) {
      rows.Netmask.OtherOnSecondLine = true;
      rows.Address.OtherOnSecondLine = true;
    }
  }

  // DNS domain: a first domain "lan" is not offered.
  const std::string d1 = answer(3), d2 = answer(4), d3 = answer(5);
  // An empty first domain drops the whole group, and a third one needs the second. With "lan",
  // "a.example" and "b.example", positions 1 and 2 are shown and 0 is not, so only two buttons
  // take up room and Other stays on the first line.
  if (!d1.empty()) {
    TNetworkRow& row = rows.Domain;
    if (d1 != "lan") {
      row.Shown[0] = true;
      row.Captions[0] = d1;
    }
    if (!d2.empty()) {
      row.Shown[1] = true;
      row.Captions[1] = d2;
    }
    if (!d2.empty() && !d3.empty()) {
      row.Shown[2] = true;
      row.Captions[2] = d3;
      if (row.Shown[0]) row.OtherOnSecondLine = true;
    }
  }

  const std::string n1 = answer(6), n2 = answer(7), n3 = answer(8);
  // The same chain as for the domains, but no name is left out, so a third suggestion always moves
  // Other to the second line.
  if (!n1.empty()) {
    TNetworkRow& row = rows.Nameserver;
    row.Shown[0] = true;
    row.Captions[0] = n1;
    if (!n2.empty()) {
      row.Shown[1] = true;
      row.Captions[1] = n2;
    }
    if (!n2.empty() && !n3.empty()) {
      row.Shown[2] = true;
      row.Captions[2] = n3;
      row.OtherOnSecondLine = true;
    }
  }

  const std::string g = answer(9);
  if (!g.empty()) {
    rows.Gateway.Shown[0] = true;
    rows.Gateway.Captions[0] = g;
  }

  // What Next stores is what the row shows: the first shown suggestion, or
  // the Other field; a choice of the user stays.
  for (TNetworkRow* row : {&rows.Netmask, &rows.Address, &rows.Domain, &rows.Nameserver, &rows.Gateway}) {
    // This loop has to run after all suggestions are entered, since it looks for the first shown
    // one. A row not yet chosen in is selected afresh on each call, so later answers can move it
    // from Other to a suggestion.
    if (row->UserChose) continue;
    row->Selected = -1;
    for (int k = 0; k < 3 && row->Selected < 0; ++k)
      if (row->Shown[static_cast<size_t>(k)]) row->Selected = k;
    // Text already in the field is kept. A sample filled in earlier does no harm once a suggestion
    // is selected, because NetworkRowValue then ignores the field.
    if (row->Selected < 0 && row->OtherText.empty()) row->OtherText = row->Sample;
  }
}

std::string NetworkRowValue(const TNetworkRow& row, const std::string& editText) {
  // The range test guards the array access; any other value of Selected is treated as Other.
  if (row.Selected >= 0 && row.Selected < 3) return row.Captions[static_cast<size_t>(row.Selected)];
  return editText;
}

void StoreAdminAnswers(const TAdminAnswers& a, TCorvaneData& data) {
  data.AdminName = a.AdminName;
  data.AdminPassword = a.AdminPassword;
  data.IpName = a.IpName;
  data.IpNumber = a.IpNumber;
}

std::vector<std::string> OverviewLines(const TCorvaneData& data) {
  auto line = [](const char* identifier, const std::string& value) {
    return ResourceText(CommonCatalogue, identifier) + value;
  };
  std::vector<std::string> lines;
  lines.push_back(line("rstevroversionoverview", data.TevroVersion));
  if (data.CustomSetup) {
    lines.emplace_back();
    lines.push_back(line("rsrepooverview", data.Repo));
    // A user and password in the proxy's address are not shown.
    lines.push_back(line("rsproxyoverview", MaskUrlUserInfo(data.Proxy)));
    lines.push_back(line("rsreponocacheoverview", data.RepoNoCache));
    lines.push_back(line("rsgrafanarepooverview", data.GrafanaRepo));
    lines.emplace_back();
    lines.push_back(line("rsbackendoverview", data.Backend));
    lines.push_back(line("rscopymodulesoverview", data.CopyModules->OverviewEntry));
    lines.push_back(line("rsrepokindoverview", data.RepoKind));
    lines.emplace_back();
    if (data.DistrInfo && IsUniventionName(data.DistrInfo->DistributionName)) {
      lines.push_back(line("rsucsoverview", MaskPassword(data.UcsPassword)));
    }
    lines.push_back(line("rsrebootoverview", data.Reboot->OverviewEntry));
  }
  if (data.Dhcp->PropertyEntry == "true") {
    lines.emplace_back();
    lines.push_back(line("rsdhcpoverview", data.Dhcp->OverviewEntry));
    lines.push_back(line("rstftprootoverview", data.Symlink));
    lines.push_back(line("rsnetmaskoverview", data.Netmask));
    lines.push_back(line("rsnetworkoverview", data.NetworkAddress));
    lines.push_back(line("rsdomainoverview", data.Domain));
    lines.push_back(line("rsnameserveroverview", data.Nameserver));
    lines.push_back(line("rsgatewayoverview", data.Gateway));
  }
  lines.emplace_back();
  lines.push_back(line("rsadminnameoverview", data.AdminName));
  lines.push_back(line("rsadminpasswordoverview", MaskPassword(data.AdminPassword)));
  lines.push_back(line("rsipnameoverview", data.IpName));
  lines.push_back(line("rsipnumberoverview", data.IpNumber));
  return lines;
}
