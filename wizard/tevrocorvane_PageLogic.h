// What the query pages and the overview compute, kept apart from the widgets:
// the stored answers on Next, the network suggestions, the overview lines and
// the visibility rules. Pages read their controls into these structs and call
// the functions; tests call them directly.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

class TCorvaneData;

/// "tevro 4.3" when `repository` contains "4.3" anywhere, else "tevro 4.2".
std::string TevroVersionFromRepository(const std::string& repository);

/// The caption of the first checked choice; `otherwise` when none is checked.
std::string FirstCheckedCaption(const std::vector<std::pair<bool, std::string>>& choices, const std::string& otherwise);

/// One "*" per character (UTF-8 code point); an empty password stays empty.
/// A byte that does not start a well-formed sequence counts as one character.
std::string MaskPassword(const std::string& password);

/// True when `name`, with the letters A-Z lower-cased, equals "univention".
bool IsUniventionName(const std::string& name);

// --- repository page -------------------------------------------------------

struct TRepositoryAnswers {
  bool DefaultRepoChecked = true;
  std::string DefaultRepoText;
  std::string OtherRepoText;
  bool ProxyNoneChecked = true;
  bool ProxySampleChecked = false;
  std::string ProxySampleCaption;
  std::string OtherProxyText;
  bool DefaultNoCacheChecked = true;
  std::string DefaultNoCacheText;
  std::string OtherNoCacheText;
  bool GrafanaOssChecked = true;
  std::string GrafanaOssCaption;
  bool GrafanaEnterpriseChecked = false;
  std::string GrafanaEnterpriseCaption;
  std::string OtherGrafanaText;
};
/// Repo, TevroVersion, Proxy, RepoNoCache, GrafanaRepo; nothing validated.
void StoreRepositoryAnswers(const TRepositoryAnswers& answers, TCorvaneData& data);

/// RepoKind from the channel page: stable, else testing, else experimental.
std::string RepoKindFromChoice(bool stableChecked, const std::string& stableCaption, bool testingChecked,
                               const std::string& testingCaption, const std::string& experimentalCaption);

// --- server options page ---------------------------------------------------

struct TServerOptionsAnswers {
  std::string UcsPassword;
  /// The reboot question is asked (custom setup); otherwise Reboot is "false".
  bool RebootAsked = true;
  bool RebootYesChecked = false;
  bool DhcpYesChecked = false;
  bool MenuChecked = false;
  std::string MenuCaption = "default.menu";
  std::string NoMenuCaption = "default.nomenu";
};
/// UcsPassword, Reboot, Dhcp (SetEntries with "true"/"false"), Symlink; with
/// DHCP answered No the boot-menu link and the network data take their
/// defaults (SetNetworkDefaults).
void StoreServerOptions(const TServerOptionsAnswers& answers, TCorvaneData& data);

struct TServerOptionsVisibility {
  bool UcsPassword = false;       ///< PanelPasswordMasterAdmin
  bool Reboot = false;            ///< PanelReboot and InfoReboot
  std::string CaptionIdentifier;  ///< "rscapquery3" (custom) or "rscapquery"
};
TServerOptionsVisibility ServerOptionsVisibility(bool customSetup, const std::string& distributionName);

/// One block of a page column: tops are stacked from the visible blocks; a
/// hidden block takes no room (its top is where it would stand).
struct TStackedBlock {
  bool Visible = true;
  int Gap = 0;  ///< pixels above the block (from the window top for the first visible one)
  int Height = 0;
};
std::vector<int> StackBlockTops(const std::vector<TStackedBlock>& blocks);

// --- network page ----------------------------------------------------------

/// The ten keys the network page asks NetworkManager for, in order.
const std::vector<std::string>& NetworkDetailKeys();

/// One row on the network page: its suggestion buttons and its Other choice.
struct TNetworkRow {
  std::array<bool, 3> Shown{};          ///< suggestion k is visible
  std::array<std::string, 3> Captions;  ///< caption of suggestion k
  int Selected = -1;                    ///< checked suggestion 0..2, -1: Other
  bool OtherOnSecondLine = false;       ///< Other button and field start a line below the suggestions
  std::string OtherText;                ///< text of the Other field
  /// What the row stores when nothing is detected (255.255.0.0, 10.100.0.0,
  /// empty for the domain, 10.100.1.2 and 10.100.1.2).
  std::string Sample;
  /// The user picked a choice of this row or typed into its field; from then
  /// on the row keeps that choice.
  bool UserChose = false;
};

struct TNetworkSuggestions {
  TNetworkRow Netmask, Address, Domain, Nameserver, Gateway;
};

/// The rows as the page starts: nothing shown, Other selected with an empty
/// field, each row's sample value at hand.
TNetworkSuggestions InitialNetworkSuggestions();

/// Applies the ten answers (A1-A3, D1-D3, N1-N3, G) to the rows. Suggestions
/// are only ever shown, never hidden. A row the user has not chosen in
/// selects its first shown suggestion, or, when it shows none, Other with
/// the sample value in its empty field, so that the page shows what Next
/// stores; a row the user chose in keeps the choice. An address without "/"
/// has no prefix: that position gets no netmask and no network suggestion
/// (the loop goes on with the next one). Fewer than ten answers count as
/// empty.
void ApplyNetworkAnswers(const std::vector<std::string>& answers, TNetworkSuggestions& rows);

/// The value a row stores on Next: the caption of the selected suggestion,
/// else the text field.
std::string NetworkRowValue(const TNetworkRow& row, const std::string& editText);

// --- admin page ------------------------------------------------------------

struct TAdminAnswers {
  std::string AdminName;
  std::string AdminPassword;
  std::string IpName;
  std::string IpNumber;
};
void StoreAdminAnswers(const TAdminAnswers& answers, TCorvaneData& data);

// --- overview --------------------------------------------------------------

/// The overview's lines in the current language (each resource text followed
/// by the value; empty strings are empty lines).
std::vector<std::string> OverviewLines(const TCorvaneData& data);
