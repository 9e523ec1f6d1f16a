// What the query pages and the overview compute, without widgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DistributionInfo.h"
#include "TevroLinuxInstaller_InstallationScriptExecuter.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_Text.h"
#include "TevroSettings.h"
#include "tevrocorvane_Installation.h"
#include "tevrocorvane_InstallationScriptExecuter.h"
#include "tevrocorvane_PageLogic.h"
#include "tevrocorvane_QueryData.h"
#include "tevrocorvane_Unattended.h"
#include "tvuserdialogs.h"

namespace {

using Lines = std::vector<std::string>;

// Gives each TEST_F its own TCorvaneData, so a test may overwrite fields without affecting the
// next one. The string catalogues are not part of the fixture: they are shared by the whole
// process, so a test that changes a text has to reset them for the plain TEST cases, which do not
// run SetUp.
class PageLogicData : public ::testing::Test {
protected:
  void SetUp() override {
    // Must come before the data object is made, because its yes/no answers copy their overview
    // text at construction. A text left over from an earlier test would otherwise end up in the
    // fresh answers.
    ResetResourceStrings();
    data = std::make_unique<TCorvaneData>();
    // Any name other than Univention keeps the UCS line out of the overview. Tests that want that
    // line set the name themselves.
    data->DistrInfo->DistributionName = "Ubuntu";
  }
  std::unique_ptr<TCorvaneData> data;
};

// --- the data object ----------------------------------------------------------

TEST_F(PageLogicData, FreshDataHoldsEveryDefault) {
  EXPECT_FALSE(data->CustomSetup);
  EXPECT_EQ(data->TevroVersion, "tevro 4.3");
  EXPECT_EQ(data->Repo, DefaultRepository);
  EXPECT_EQ(data->Proxy, "");
  EXPECT_EQ(data->RepoNoCache, DefaultRepository);
  EXPECT_EQ(data->GrafanaRepo, GrafanaOssRepository);
  EXPECT_EQ(data->Backend, "mysql");
  EXPECT_EQ(data->RepoKind, "testing");
  EXPECT_EQ(data->UcsPassword, "");
  EXPECT_EQ(data->Symlink, "default.nomenu");
  for (const std::string* field :
       {&data->Netmask, &data->NetworkAddress, &data->Domain, &data->Nameserver, &data->Gateway})
    EXPECT_EQ(*field, "");
  EXPECT_EQ(data->AdminName, "adminuser");
  EXPECT_EQ(data->AdminPassword, DefaultAdminPassword);
  EXPECT_EQ(data->IpName, "auto");
  EXPECT_EQ(data->IpNumber, "auto");
  // Made before any translation is loaded: the untranslated "No".
  for (const TSplitData* answer : {data->CopyModules.get(), data->Reboot.get(), data->Dhcp.get()}) {
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->PropertyEntry, "false");
    EXPECT_EQ(answer->OverviewEntry, "No");
  }
}

// PropertyEntry keeps the given text as it is, while OverviewEntry is derived from it. There is no
// trimming and no case folding, so " true" is stored with its blank and reads "No" in the
// overview.
TEST(PageLogic, SetEntriesTakesOnlyAnExactTrueAsYes) {
  ResetResourceStrings();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"true", "Yes"}, {"false", "No"}, {"True", "No"}, {"TRUE", "No"}, {" true", "No"}, {"yes", "No"}, {"", "No"}};
  for (const auto& [value, overview] : cases) {
    TSplitData answer;
    answer.SetEntries(value);
    EXPECT_EQ(answer.PropertyEntry, value) << value;
    EXPECT_EQ(answer.OverviewEntry, overview) << value;
  }
}

// --- product version, masking, names ----------------------------------------

struct VersionCase {
  // Printed when the case fails, since the repository text alone may be empty.
  const char* name;
  std::string repository;
  std::string version;
};

TEST(PageLogic, TevroVersionFollowsRepository) {
  // The custom cases behave like a plain search for "4.3" anywhere in the text. "14.3" contains it
  // and gives tevro 4.3; "4,3" and the empty text do not and give tevro 4.2. A new case should
  // respect that folder names are not compared as a whole.
  const std::vector<VersionCase> cases = {
      {"default", DefaultRepository, "tevro 4.3"},
      {"empty", "", "tevro 4.2"},
      {"names 4.2", "https://repo.example.org/home:/tevro:/4.2:/", "tevro 4.2"},
      {"folder 14.3", "https://repo.example.org/14.3/", "tevro 4.3"},
      {"4.3 anywhere", "file:///srv/4.3", "tevro 4.3"},
      {"4,3 is not 4.3", "https://repo.example.org/4,3/", "tevro 4.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(TevroVersionFromRepository(c.repository), c.version) << c.name;
}

TEST(PageLogic, MaskShowsOneStarPerCharacter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"penguin7", "********"},
      {"a b", "***"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC", "***"},  // äöü: two bytes each
      {"\xE2\x82\xAC"
       "x",
       "**"},                     // €x
      {"\xF0\x9D\x84\x9E", "*"},  // one code point of four bytes
      {"\xFF\xFE", "**"},         // not UTF-8: one per byte
      {"ab\xC3", "***"},          // cut-off sequence at the end
      {"\xE2\x82"
       "A",
       "***"},  // broken sequence, then a letter
  };
  for (const auto& [password, masked] : cases) EXPECT_EQ(MaskPassword(password), masked) << password;
}

TEST(PageLogic, UniventionInAnyLetterCase) {
  for (const char* yes : {"Univention", "UNIVENTION", "univention", "uNiVeNtIoN"})
    EXPECT_TRUE(IsUniventionName(yes)) << yes;
  for (const char* no : {"", "Ubuntu", "Univention ", " univention", "Univention5"})
    EXPECT_FALSE(IsUniventionName(no)) << no;
}

// --- repository and channel pages ---------------------------------------------

TRepositoryAnswers UntouchedRepositoryPage() {
  // The Checked flags stay at the struct's own defaults, which stand for the first option of each
  // question. The cases below therefore have to clear a flag before another option can count.
  TRepositoryAnswers a;
  a.DefaultRepoText = DefaultRepository;
  a.DefaultNoCacheText = DefaultRepository;
  a.ProxySampleCaption = ExampleProxy;
  a.GrafanaOssCaption = GrafanaOssRepository;
  a.GrafanaEnterpriseCaption = GrafanaEnterpriseRepository;
  // Text in a field whose option is not selected. If the store function read the field without
  // looking at the flags, this text would turn up in the data and fail the comparison.
  a.OtherRepoText = "typed but not chosen";
  a.OtherProxyText = "typed but not chosen";
  return a;
}

TEST_F(PageLogicData, RepositoryPageStoresTheChosenOptions) {
  struct Case {
    const char* name;
    void (*change)(TRepositoryAnswers&);
    std::string repo, version, proxy, noCache, grafana;
  };
  const std::vector<Case> cases = {
      {"untouched", [](TRepositoryAnswers&) {}, DefaultRepository, "tevro 4.3", "", DefaultRepository,
       GrafanaOssRepository},
      {"other repository empty",
       [](TRepositoryAnswers& a) {
         a.DefaultRepoChecked = false;
         a.OtherRepoText = "";
       },
       "", "tevro 4.2", "", DefaultRepository, GrafanaOssRepository},
      {"other repository 4.2",
       [](TRepositoryAnswers& a) {
         a.DefaultRepoChecked = false;
         a.OtherRepoText = "http://r.example/4.2/";
       },
       "http://r.example/4.2/", "tevro 4.2", "", DefaultRepository, GrafanaOssRepository},
      {"sample proxy",
       [](TRepositoryAnswers& a) {
         a.ProxyNoneChecked = false;
         a.ProxySampleChecked = true;
       },
       DefaultRepository, "tevro 4.3", ExampleProxy, DefaultRepository, GrafanaOssRepository},
      {"other proxy empty",
       [](TRepositoryAnswers& a) {
         a.ProxyNoneChecked = false;
         a.OtherProxyText = "";
       },
       DefaultRepository, "tevro 4.3", "", DefaultRepository, GrafanaOssRepository},
      {"other proxy typed",
       [](TRepositoryAnswers& a) {
         a.ProxyNoneChecked = false;
         a.OtherProxyText = "http://p:3128";
       },
       DefaultRepository, "tevro 4.3", "http://p:3128", DefaultRepository, GrafanaOssRepository},
      {"other no-cache repository",
       [](TRepositoryAnswers& a) {
         a.DefaultNoCacheChecked = false;
         a.OtherNoCacheText = "http://n/";
       },
       DefaultRepository, "tevro 4.3", "", "http://n/", GrafanaOssRepository},
      {"enterprise grafana",
       [](TRepositoryAnswers& a) {
         a.GrafanaOssChecked = false;
         a.GrafanaEnterpriseChecked = true;
       },
       DefaultRepository, "tevro 4.3", "", DefaultRepository, GrafanaEnterpriseRepository},
      {"other grafana kept untrimmed",
       [](TRepositoryAnswers& a) {
         a.GrafanaOssChecked = false;
         a.OtherGrafanaText = "  http://g/ ";
       },
       DefaultRepository, "tevro 4.3", "", DefaultRepository, "  http://g/ "},
  };
  for (const auto& c : cases) {
    TRepositoryAnswers a = UntouchedRepositoryPage();
    c.change(a);
    StoreRepositoryAnswers(a, *data);
    EXPECT_EQ(data->Repo, c.repo) << c.name;
    EXPECT_EQ(data->TevroVersion, c.version) << c.name;
    EXPECT_EQ(data->Proxy, c.proxy) << c.name;
    EXPECT_EQ(data->RepoNoCache, c.noCache) << c.name;
    EXPECT_EQ(data->GrafanaRepo, c.grafana) << c.name;
  }
}

// Two flags cover three options: when neither is set, the last caption is the answer. The result
// is the caption passed in, so the captions double as stored values.
TEST(PageLogic, RepoKindIsTheCheckedCaption) {
  EXPECT_EQ(RepoKindFromChoice(true, "stable", false, "testing", "experimental"), "stable");
  EXPECT_EQ(RepoKindFromChoice(false, "stable", true, "testing", "experimental"), "testing");
  EXPECT_EQ(RepoKindFromChoice(false, "stable", false, "testing", "experimental"), "experimental");
}

// --- server options page ----------------------------------------------------

TEST_F(PageLogicData, ServerOptionsStoreEntriesInTheCurrentLanguage) {
  TServerOptionsAnswers a;
  a.UcsPassword = "ucs secret";
  a.RebootYesChecked = true;
  a.DhcpYesChecked = false;
  StoreServerOptions(a, *data);
  EXPECT_EQ(data->UcsPassword, "ucs secret");
  EXPECT_EQ(data->Reboot->PropertyEntry, "true");
  EXPECT_EQ(data->Reboot->OverviewEntry, ResourceText(CommonCatalogue, "rsyes"));
  EXPECT_EQ(data->Dhcp->PropertyEntry, "false");
  // MenuChecked has not been touched, and its default stands for the symlink without a menu.
  EXPECT_EQ(data->Symlink, "default.nomenu");

  // A translated yes/no text is taken at the moment of Next.
  for (auto& s : FindCatalogue(CommonCatalogue)->Strings)
    if (s.Identifier == "rsyes") s.CurrentText = "Ja";
  a.DhcpYesChecked = true;
  a.MenuChecked = true;
  StoreServerOptions(a, *data);
  // The property value stays the untranslated "true" while the overview text becomes "Ja", so what
  // the code tests never depends on the language.
  EXPECT_EQ(data->Dhcp->PropertyEntry, "true");
  EXPECT_EQ(data->Dhcp->OverviewEntry, "Ja");
  EXPECT_EQ(data->Symlink, "default.menu");
  // Puts the shared catalogue back for later tests. The checks above are EXPECTs, which carry on
  // after a failure, so this line is reached even then.
  ResetResourceStrings();

  // Not asked (standard setup): a Yes left on the custom path does not count.
  a.RebootAsked = false;
  StoreServerOptions(a, *data);
  EXPECT_EQ(data->Reboot->PropertyEntry, "false");
}

// The overview shows the network data and the boot-menu link only with the
// DHCP server: answered No, what was typed for them is not written.
TEST_F(PageLogicData, DhcpAnsweredNoPutsTheNetworkAnswersBack) {
  data->Netmask = "255.255.255.0";
  data->NetworkAddress = "192.168.10.0";
  data->Domain = "branch.example.org";
  data->Nameserver = "192.168.10.1";
  data->Gateway = "192.168.10.254";
  TServerOptionsAnswers a;
  a.DhcpYesChecked = true;
  a.MenuChecked = true;
  StoreServerOptions(a, *data);
  EXPECT_EQ(data->Symlink, "default.menu");
  EXPECT_EQ(data->Netmask, "255.255.255.0");
  a.DhcpYesChecked = false;
  StoreServerOptions(a, *data);
  TCorvaneData defaults;
  defaults.UcsPassword = data->UcsPassword;
  EXPECT_EQ(PropertyLines(*data), PropertyLines(defaults));
}

TEST_F(PageLogicData, StandardSetupTakesTheCustomOnlyDefaultsAgain) {
  // Stands for a user who filled in the custom pages and then went back to the standard setup. All
  // values get something other than their default, so that a field left out of the reset shows up.
  data->Repo = data->RepoNoCache = "http://repo.example/4.2/";
  data->TevroVersion = "tevro 4.2";
  data->Proxy = "http://proxy.example:3128";
  data->GrafanaRepo = "g";
  data->RepoKind = "experimental";
  data->Reboot->SetEntries("true");
  data->AdminName = "kept";
  data->Dhcp->SetEntries("true");
  data->SetCustomOnlyDefaults();
  EXPECT_EQ(data->Repo, DefaultRepository);
  EXPECT_EQ(data->RepoNoCache, DefaultRepository);
  // Has to be reset together with Repo, from which it is derived. Otherwise the default repository
  // would be paired with tevro 4.2.
  EXPECT_EQ(data->TevroVersion, "tevro 4.3");
  EXPECT_EQ(data->Proxy, "");
  EXPECT_EQ(data->GrafanaRepo, GrafanaOssRepository);
  EXPECT_EQ(data->RepoKind, "testing");
  EXPECT_EQ(data->Reboot->PropertyEntry, "false");
  // Answers of the pages both paths show stay.
  EXPECT_EQ(data->AdminName, "kept");
  EXPECT_EQ(data->Dhcp->PropertyEntry, "true");
}

TEST(PageLogic, ServerOptionsVisibility) {
  struct Case {
    bool custom;
    const char* distribution;
    bool ucs, reboot;
    const char* caption;
  };
  // All four combinations, because the two inputs act independently: the setup kind decides the
  // reboot block and the caption, the distribution name in any letter case decides the UCS block.
  const std::vector<Case> cases = {
      {false, "Ubuntu", false, false, "rscapquery"},
      {true, "Ubuntu", false, true, "rscapquery3"},
      {false, "UNIVENTION", true, false, "rscapquery"},
      {true, "Univention", true, true, "rscapquery3"},
  };
  for (const auto& c : cases) {
    const auto v = ServerOptionsVisibility(c.custom, c.distribution);
    EXPECT_EQ(v.UcsPassword, c.ucs) << c.distribution << c.custom;
    EXPECT_EQ(v.Reboot, c.reboot) << c.distribution << c.custom;
    EXPECT_EQ(v.CaptionIdentifier, c.caption) << c.distribution << c.custom;
  }
}

TEST(PageLogic, HiddenBlocksTakeNoRoom) {
  // The server options column: UCS, reboot, DHCP, boot menu with gaps 50/50/50/10.
  auto tops = [](bool ucs, bool reboot, bool menu) {
    // Each block is given as visible, gap above, height. A visible block starts at the bottom of
    // the previous visible one plus its own gap; a hidden one adds neither gap nor height.
    return StackBlockTops({{ucs, 50, 60}, {reboot, 50, 40}, {true, 50, 40}, {menu, 10, 45}});
  };
  EXPECT_EQ(tops(false, false, false)[2], 50);
  EXPECT_EQ(tops(false, false, true)[3], 100);
  // The hidden UCS block gets the place it would have taken, 50, and reboot gets the same one.
  // DHCP follows at 50 + 40 + 50 = 140 and the menu at 140 + 40 + 10 = 190.
  EXPECT_EQ(tops(false, true, true), (std::vector<int>{50, 50, 140, 190}));
  EXPECT_EQ(tops(true, true, true), (std::vector<int>{50, 160, 250, 300}));
  EXPECT_EQ(tops(true, false, false)[2], 160);
}

// --- network page -------------------------------------------------------------

std::vector<std::string> Answers(std::vector<std::string> a) {
  // Pads with empty texts to one answer per key of NetworkDetailKeys: 0 to 2 are addresses, 3 to 5
  // domains, 6 to 8 name servers, 9 the gateway. Cases may thus stop after their last interesting
  // answer.
  a.resize(10);
  return a;
}

TEST(PageLogic, NetworkStartState) {
  // Nothing detected: Other is selected everywhere and its field shows what
  // Next stores, the sample value.
  TNetworkSuggestions rows = InitialNetworkSuggestions();
  ApplyNetworkAnswers(Answers({}), rows);
  for (const TNetworkRow* row : {&rows.Netmask, &rows.Address, &rows.Domain, &rows.Nameserver, &rows.Gateway}) {
    EXPECT_EQ(row->Shown, (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(row->Selected, -1);
    EXPECT_FALSE(row->OtherOnSecondLine);
    EXPECT_FALSE(row->UserChose);
  }
  // Selected is -1 here, so the second argument is what comes back; the page's field would supply
  // it. The domain has no sample and stays empty.
  EXPECT_EQ(NetworkRowValue(rows.Netmask, rows.Netmask.OtherText), "255.255.0.0");
  EXPECT_EQ(NetworkRowValue(rows.Address, rows.Address.OtherText), "10.100.0.0");
  EXPECT_EQ(NetworkRowValue(rows.Nameserver, rows.Nameserver.OtherText), "10.100.1.2");
  EXPECT_EQ(NetworkRowValue(rows.Gateway, rows.Gateway.OtherText), "10.100.1.2");
  EXPECT_EQ(NetworkRowValue(rows.Domain, rows.Domain.OtherText), "");

  // With a detected value the field stays empty; a text the user typed is
  // never replaced by the sample.
  TNetworkSuggestions found = InitialNetworkSuggestions();
  found.Gateway.OtherText = "typed";
  found.Gateway.UserChose = true;
  ApplyNetworkAnswers(Answers({"10.1.2.3/8"}), found);
  EXPECT_EQ(found.Netmask.OtherText, "");
  EXPECT_EQ(found.Gateway.OtherText, "typed");
}

TEST(PageLogic, NetworkSuggestionsFromAnswers) {
  using Shown = std::array<bool, 3>;
  using Captions = std::array<std::string, 3>;
  struct Row {
    Shown shown;
    Captions captions;
    int selected;
    bool secondLine;
  };
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    Row netmask, address, domain, nameserver, gateway;
  };
  // Without a suggestion a row selects Other (its field holds the sample).
  const Row sampleMask{{false, false, false}, {"", "", ""}, -1, false};
  const Row sampleAddress = sampleMask;
  const Row sampleServer = sampleMask;
  const Row noDomain = sampleMask;
  const std::vector<Case> cases = {
      {"nothing at all", {}, sampleMask, sampleAddress, noDomain, sampleServer, sampleServer},
      {"one address",
       {"192.168.178.27/24", "", "", "intra.example", "", "", "192.168.178.1", "", "", "192.168.178.1"},
       {{true, false, false}, {"255.255.255.0", "", ""}, 0, false},
       {{true, false, false}, {"192.168.178.0", "", ""}, 0, false},
       {{true, false, false}, {"intra.example", "", ""}, 0, false},
       {{true, false, false}, {"192.168.178.1", "", ""}, 0, false},
       {{true, false, false}, {"192.168.178.1", "", ""}, 0, false}},
      {"three of each",
       {"10.1.2.3/8", "172.16.5.4/20", "192.168.1.9/24", "a.example", "b.example", "c.example", "10.0.0.1", "10.0.0.2",
        "10.0.0.3", "10.0.0.254"},
       {{true, true, true}, {"255.0.0.0", "255.255.240.0", "255.255.255.0"}, 0, true},
       {{true, true, true}, {"10.0.0.0", "172.16.0.0", "192.168.1.0"}, 0, true},
       {{true, true, true}, {"a.example", "b.example", "c.example"}, 0, true},
       {{true, true, true}, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, 0, true},
       {{true, false, false}, {"10.0.0.254", "", ""}, 0, false}},
      {"lan first",
       {"", "", "", "lan", "home.example", "", "", "", "", ""},
       sampleMask,
       sampleAddress,
       {{false, true, false}, {"", "home.example", ""}, 1, false},
       sampleServer,
       sampleServer},
      {"lan first of three stays on one line",
       {"", "", "", "lan", "b.example", "lan", "", "", "", ""},
       sampleMask,
       sampleAddress,
       {{false, true, true}, {"", "b.example", "lan"}, 1, false},
       sampleServer,
       sampleServer},
      {"lan alone",
       {"", "", "", "lan", "", "", "", "", "", ""},
       sampleMask,
       sampleAddress,
       noDomain,
       sampleServer,
       sampleServer},
      {"third domain needs a second",
       {"", "", "", "a.example", "", "c.example", "", "", "", ""},
       sampleMask,
       sampleAddress,
       {{true, false, false}, {"a.example", "", ""}, 0, false},
       sampleServer,
       sampleServer},
      {"second address empty stops the loop",
       {"10.1.2.3/16", "", "192.168.1.9/24", "", "", "", "", "", "", ""},
       {{true, false, false}, {"255.255.0.0", "", ""}, 0, false},
       {{true, false, false}, {"10.1.0.0", "", ""}, 0, false},
       noDomain,
       sampleServer,
       sampleServer},
      {"address without prefix gets no suggestion; the first shown one is selected",
       {"10.1.2.3", "192.168.1.9/24", "", "", "", "", "", "", "", ""},
       {{false, true, false}, {"", "255.255.255.0", ""}, 1, false},
       {{false, true, false}, {"", "192.168.1.0", ""}, 1, false},
       noDomain,
       sampleServer,
       sampleServer},
      {"placeholder gateway offered unchanged",
       {"", "", "", "", "", "", "", "", "", "--"},
       sampleMask,
       sampleAddress,
       noDomain,
       sampleServer,
       {{true, false, false}, {"--", "", ""}, 0, false}},
  };
  for (const auto& c : cases) {
    TNetworkSuggestions rows = InitialNetworkSuggestions();
    ApplyNetworkAnswers(Answers(c.answers), rows);
    const std::vector<std::pair<const TNetworkRow*, const Row*>> pairs = {{&rows.Netmask, &c.netmask},
                                                                          {&rows.Address, &c.address},
                                                                          {&rows.Domain, &c.domain},
                                                                          {&rows.Nameserver, &c.nameserver},
                                                                          {&rows.Gateway, &c.gateway}};
    int index = 0;
    for (const auto& [got, want] : pairs) {
      SCOPED_TRACE(std::string(c.name) + ", row " + std::to_string(index++));
      EXPECT_EQ(got->Shown, want->shown);
      EXPECT_EQ(got->Captions, want->captions);
      EXPECT_EQ(got->Selected, want->selected);
      EXPECT_EQ(got->OtherOnSecondLine, want->secondLine);
    }
  }
}

TEST(PageLogic, NetworkSuggestionsAreNeverHiddenAgainAndTheUsersChoiceStays) {
  TNetworkSuggestions rows = InitialNetworkSuggestions();
  ApplyNetworkAnswers(Answers({"10.1.2.3/8", "10.2.0.1/16", "10.3.0.1/24", "a", "b", "c", "n1", "n2", "n3", "g"}),
                      rows);
  rows.Domain.Selected = -1;  // the user typed a domain under Other
  rows.Domain.OtherText = "typed.example";
  rows.Domain.UserChose = true;
  rows.Nameserver.Selected = 2;  // and picked the third name server
  rows.Nameserver.UserChose = true;
  ApplyNetworkAnswers(Answers({"192.168.0.5/24", "", "", "x.example", "", "", "n9"}), rows);
  EXPECT_EQ(rows.Netmask.Shown, (std::array<bool, 3>{true, true, true}));
  EXPECT_EQ(rows.Netmask.Captions[0], "255.255.255.0");
  EXPECT_EQ(rows.Netmask.Captions[2], "255.255.255.0");
  EXPECT_TRUE(rows.Netmask.OtherOnSecondLine);
  EXPECT_EQ(rows.Domain.Captions[0], "x.example");                                  // the new suggestion is added ...
  EXPECT_EQ(NetworkRowValue(rows.Domain, rows.Domain.OtherText), "typed.example");  // ... the choice stays
  EXPECT_EQ(NetworkRowValue(rows.Nameserver, ""), "n3");
  EXPECT_EQ(rows.Gateway.Captions[0], "g");

  // A row the user left alone follows the suggestions: the first shown one.
  TNetworkSuggestions untouched = InitialNetworkSuggestions();
  ApplyNetworkAnswers(Answers({}), untouched);
  EXPECT_EQ(untouched.Domain.Selected, -1);
  ApplyNetworkAnswers(Answers({"", "", "", "lan", "y.example"}), untouched);
  EXPECT_EQ(NetworkRowValue(untouched.Domain, untouched.Domain.OtherText), "y.example");
}

TEST(PageLogic, NetworkRowValueTakesSelectedCaptionEvenWhenHidden) {
  TNetworkRow row;
  row.Captions = {"a", "b", "c"};
  // The value depends on Selected alone; Shown is not set here. With a selected slot the typed
  // text is ignored, and with -1 it is returned with its blanks and without a check.
  row.Selected = 2;
  EXPECT_EQ(NetworkRowValue(row, "typed"), "c");
  row.Selected = -1;
  EXPECT_EQ(NetworkRowValue(row, " not an address "), " not an address ");
}

TEST(PageLogic, NetworkKeysInOrder) {
  // The order is a contract with ApplyNetworkAnswers, which receives the answers by position and
  // without their keys. Moving a key would put its value into the wrong row.
  EXPECT_EQ(NetworkDetailKeys(),
            (Lines{"IP4.ADDRESS[1]", "IP4.ADDRESS[2]", "IP4.ADDRESS[3]", "IP4.DOMAIN[1]", "IP4.DOMAIN[2]",
                   "IP4.DOMAIN[3]", "IP4.DNS[1]", "IP4.DNS[2]", "IP4.DNS[3]", "IP4.GATEWAY"}));
}

// --- admin page and overview ------------------------------------------------

TEST_F(PageLogicData, AdminAnswersStoredUnchanged) {
  // The values are name, password, IP name and IP number, in this order. Nothing is trimmed,
  // validated or replaced by a default, so the empty name overwrites "adminuser".
  StoreAdminAnswers({"", "pw with blanks ", "not a name", "999.1.1.1"}, *data);
  EXPECT_EQ(data->AdminName, "");
  EXPECT_EQ(data->AdminPassword, "pw with blanks ");
  EXPECT_EQ(data->IpName, "not a name");
  EXPECT_EQ(data->IpNumber, "999.1.1.1");
}

TEST_F(PageLogicData, OverviewStandardPathWithDefaults) {
  EXPECT_EQ(OverviewLines(*data), (Lines{"Tevro version to install: tevro 4.3", "", "Tevro admin user name: adminuser",
                                         "Tevro admin user password: " + MaskPassword(DefaultAdminPassword),
                                         "IP name: auto", "IP number: auto"}));
  EXPECT_EQ(MaskPassword(DefaultAdminPassword), std::string(DefaultAdminPassword.size(), '*'));
}

TEST_F(PageLogicData, OverviewCustomPathOnUniventionWithDhcpShowsAllLines) {
  data->CustomSetup = true;
  data->DistrInfo->DistributionName = "Univention";
  data->Proxy = "http://p:8080";
  data->UcsPassword =
      "\xC3\xA4"
      "bc";  // äbc
  data->AdminPassword = "";
  data->Reboot->SetEntries("true");
  data->Dhcp->SetEntries("true");
  data->Symlink = "default.menu";
  data->Netmask = "255.255.255.0";
  data->NetworkAddress = "192.168.1.0";
  data->Domain = "intra.example";
  data->Nameserver = "192.168.1.1";
  data->Gateway = "192.168.1.254";
  const Lines want = {
      "Tevro version to install: tevro 4.3",
      "",
      "Repository: " + DefaultRepository,
      "Proxy: http://p:8080",
      "Repository (without cache proxy): " + DefaultRepository,
      "Grafana repository: " + GrafanaOssRepository,
      "",
      "Backend: mysql",
      "Copy modules: No",
      "Repo kind: testing",
      "",
      "Password of administrator of UCS domain controller: ***",
      "Reboot after script is finished: Yes",
      "",
      "Run tevro dhcp-server: Yes",
      "TFTPROOT symlink points to: default.menu",
      "Netmask: 255.255.255.0",
      "Network address: 192.168.1.0",
      "DNS domain: intra.example",
      "Primary nameserver: 192.168.1.1",
      "Gateway: 192.168.1.254",
      "",
      "Tevro admin user name: adminuser",
      "Tevro admin user password: ",
      "IP name: auto",
      "IP number: auto",
  };
  EXPECT_EQ(OverviewLines(*data), want);

  // Another distribution: the UCS line goes, the reboot line follows the empty line.
  data->DistrInfo->DistributionName = "Debian";
  const Lines other = OverviewLines(*data);
  ASSERT_EQ(other.size(), 25u);
  EXPECT_EQ(other[10], "");
  EXPECT_EQ(other[11], "Reboot after script is finished: Yes");
}

// A proxy address with a user and password shows neither, on the overview
// and in what --check prints (as the log masks it).
TEST_F(PageLogicData, AProxysUserInfoIsMaskedInEveryText) {
  data->CustomSetup = true;
  data->Proxy = "http://ops:Pr0xy-Secret@proxy.example.org:3128/";
  const Lines lines = OverviewLines(*data);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Proxy: http://****@proxy.example.org:3128/"), lines.end());
  const std::vector<std::string> listing = CheckListing(*data, DefaultInstallationSettings());
  EXPECT_NE(std::find(listing.begin(), listing.end(), "proxy=http://***(confidential)***@proxy.example.org:3128/"),
            listing.end());
  for (const auto& line : listing) EXPECT_EQ(line.find("Pr0xy-Secret"), std::string::npos) << line;
}

TEST(UrlUserInfo, WhereItLies) {
  struct Case {
    const char* url;
    const char* userInfo;
    const char* masked;
  };
  const Case cases[] = {
      {"http://u:p@proxy.example.org:3128", "u:p", "http://****@proxy.example.org:3128"},
      {"u:p@proxy.example.org:3128", "u:p", "****@proxy.example.org:3128"},
      {"https://a@b:c@h/x", "a@b:c", "https://****@h/x"},
      {"http://proxy.example.org:3128/path@x", "", "http://proxy.example.org:3128/path@x"},
      {"http://proxy.example.org/?q=a@b", "", "http://proxy.example.org/?q=a@b"},
      {"proxy.example.org:8080", "", "proxy.example.org:8080"},
      {"", "", ""},
      {"1http://u:p@h", "", "1http://u:p@h"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UrlUserInfo(c.url), c.userInfo) << c.url;
    EXPECT_EQ(MaskUrlUserInfo(c.url), c.masked) << c.url;
  }
}

TEST_F(PageLogicData, OverviewDhcpLinesFollowOnlyAnExactTrue) {
  // Written directly instead of through SetEntries, so OverviewEntry stays "No" throughout and the
  // DHCP block is seen to depend on PropertyEntry.
  data->Dhcp->PropertyEntry = "True";
  EXPECT_EQ(OverviewLines(*data).size(), 6u);
  data->Dhcp->PropertyEntry = "true";
  // The six standard lines plus eight: the dhcp-server line, the symlink, five network values and
  // one empty line. The block appears on the standard path too.
  EXPECT_EQ(OverviewLines(*data).size(), 14u);
}

// --- the distribution check ----------------------------------------------------

// An unsupported distribution is said and handed back: the page or the run
// without a window that asked ends the program, never the check itself.
TEST(DistributionCheck, RefusalIsShownAndLeftToTheCaller) {
  ResetResourceStrings();
  struct TRecording : TUserDialogs {
    bool AskYesNo(const std::string&, const std::string&) override { return true; }
    void ShowMessage(const std::string& text) override { Messages.push_back(text); }
    std::vector<std::string> Messages;
  } dialogs;
  SetUserDialogs(&dialogs);
  const std::string refusal = ResourceText(CommonCatalogue, "rsnosupport") + "\n\n" + SupportedDistributionsText;
  struct Case {
    const char* name;
    const char* release;
    bool refused;
  };
  for (const Case& c : {Case{"Debian", "12", false}, Case{"Ubuntu", "22.04.3", true}, Case{"", "", true}}) {
    SCOPED_TRACE(std::string(c.name) + " " + c.release);
    dialogs.Messages.clear();
    const TDistributionInfo info(c.name, c.release);
    EXPECT_EQ(RefuseUnsupportedDistribution(info), c.refused);
    EXPECT_EQ(dialogs.Messages, c.refused ? Lines{refusal} : Lines{});
  }
  SetUserDialogs(nullptr);
}

}  // namespace
