#include "tevro_corvane_unit_query5_dhcp.h"

#include <string>

#include "tevro_corvane_QueryPageHelpers.h"
#include "tevro_corvane_unit_query4.h"
#include "tevro_corvane_unit_query6.h"
#include "tevrocorvane_QueryData.h"
#include "tvnetworkcalculator.h"

using namespace querypage;

namespace {
constexpr int FirstRowTop = 30;
constexpr int RowGap = 20;
constexpr int SuggestionSpacing = 20;
constexpr int EditSpacing = 10;
constexpr int EditWidth = 120;
}  // namespace

TQuery5_dhcp::TRowWidgets TQuery5_dhcp::MakeRow(const char* panelName, const char* labelName,
                                                const char* buttonPrefix, const char* otherName,
                                                const char* editName) {
  TRowWidgets row{};
  row.Panel = MakeComponent<TPanel>(this, panelName);
  row.Panel->setGeometry(PanelLeft, 0, PanelWidth, 10);
  row.Label = MakeLabel(row.Panel, labelName);
  for (size_t k = 0; k < 3; ++k) {
    const std::string name = std::string(buttonPrefix) + std::to_string(k + 1);
    row.Suggestions[k] = MakeComponent<QRadioButton>(row.Panel, name.c_str());
    row.Suggestions[k]->hide();
  }
  row.Other = MakeComponent<QRadioButton>(row.Panel, otherName);
  row.Edit = MakeComponent<QLineEdit>(row.Panel, editName);
  return row;
}

TQuery5_dhcp::TQuery5_dhcp(QWidget* parent) : TTevroLinuxInstallerQueryForm(parent) {
  setObjectName(QStringLiteral("Query5_dhcp"));
  Rows_[0] = MakeRow("PanelNetmask", "LabelNetmask", "RadioBtnMask", "RadioBtnOtherMask", "EditNetmask");
  Rows_[1] = MakeRow("PanelAddress", "LabelAddress", "RadioBtnAddress", "RadioBtnOtherAddress", "EditAddress");
  Rows_[2] = MakeRow("PanelDomain", "LabelDomain", "RadioBtnDomain", "RadioBtnOtherDomain", "EditDomain");
  Rows_[3] = MakeRow("PanelNameserver", "LabelNameserver", "RadioBtnNameserver", "RadioBtnOtherNameserver",
                     "EditNameserver");
  Rows_[4] = MakeRow("PanelGateway", "LabelGateway", "RadioBtnGateway", "RadioBtnOtherGateway", "EditGateway");

  auto bind = [](const TRowWidgets& row, TPanel*& panel, QLabel*& label, QRadioButton*& b1, QRadioButton*& b2,
                 QRadioButton*& b3, QRadioButton*& other, QLineEdit*& edit) {
    panel = row.Panel;
    label = row.Label;
    b1 = row.Suggestions[0];
    b2 = row.Suggestions[1];
    b3 = row.Suggestions[2];
    other = row.Other;
    edit = row.Edit;
  };
  bind(Rows_[0], PanelNetmask, LabelNetmask, RadioBtnMask1, RadioBtnMask2, RadioBtnMask3, RadioBtnOtherMask,
       EditNetmask);
  bind(Rows_[1], PanelAddress, LabelAddress, RadioBtnAddress1, RadioBtnAddress2, RadioBtnAddress3,
       RadioBtnOtherAddress, EditAddress);
  bind(Rows_[2], PanelDomain, LabelDomain, RadioBtnDomain1, RadioBtnDomain2, RadioBtnDomain3, RadioBtnOtherDomain,
       EditDomain);
  bind(Rows_[3], PanelNameserver, LabelNameserver, RadioBtnNameserver1, RadioBtnNameserver2, RadioBtnNameserver3,
       RadioBtnOtherNameserver, EditNameserver);
  bind(Rows_[4], PanelGateway, LabelGateway, RadioBtnGateway1, RadioBtnGateway2, RadioBtnGateway3,
       RadioBtnOtherGateway, EditGateway);

  InfoNetwork = MakeComponent<TInfoImage>(this, "InfoNetwork");

  // Sample captions and selections of the start state.
  const TNetworkSuggestions start = InitialNetworkSuggestions();
  const TNetworkRow* states[5] = {&start.Netmask, &start.Address, &start.Domain, &start.Nameserver, &start.Gateway};
  for (size_t i = 0; i < Rows_.size(); ++i) {
    WriteRow(Rows_[i], *states[i]);
    if (states[i]->Selected < 0) Rows_[i].Other->setChecked(true);
  }
  LayoutPanels();
}

TNetworkRow TQuery5_dhcp::ReadRow(const TRowWidgets& row) const {
  TNetworkRow state;
  for (size_t k = 0; k < 3; ++k) {
    state.Shown[k] = !row.Suggestions[k]->isHidden();
    state.Captions[k] = Utf8(row.Suggestions[k]->text());
    if (state.Selected < 0 && row.Suggestions[k]->isChecked()) state.Selected = static_cast<int>(k);
  }
  state.OtherOnSecondLine = row.OtherOnSecondLine;
  return state;
}

void TQuery5_dhcp::WriteRow(TRowWidgets& row, const TNetworkRow& state) {
  for (size_t k = 0; k < 3; ++k) {
    row.Suggestions[k]->setText(QStr(state.Captions[k]));
    row.Suggestions[k]->setVisible(state.Shown[k]);
  }
  if (state.Selected >= 0 && state.Selected < 3) row.Suggestions[static_cast<size_t>(state.Selected)]->setChecked(true);
  row.OtherOnSecondLine = state.OtherOnSecondLine;
}

void TQuery5_dhcp::LayoutRow(TRowWidgets& row) {
  const int width = row.Panel->width();
  const int lineTop = PlaceLabel(row.Label, 0, width);
  int lineHeight = std::max(NaturalHeight(row.Other), NaturalHeight(row.Edit));
  for (QRadioButton* button : row.Suggestions) lineHeight = std::max(lineHeight, NaturalHeight(button));

  // Shown suggestions side by side; hidden ones take no room.
  int left = 0;
  bool anyShown = false;
  for (QRadioButton* button : row.Suggestions) {
    const int x = anyShown ? left + SuggestionSpacing : 0;
    PlaceRadio(button, x, lineTop, lineHeight);
    if (!button->isHidden()) {
      left = x + button->width();
      anyShown = true;
    } else {
      button->move(anyShown ? left : 0, button->y());
    }
  }

  int otherTop = lineTop;
  int otherLeft = anyShown ? left + SuggestionSpacing : 0;
  if (row.OtherOnSecondLine) {
    // Below the first suggestion, its left edge level with the first one's.
    otherTop = lineTop + lineHeight;
    otherLeft = 0;
  }
  const int right = PlaceRadio(row.Other, otherLeft, otherTop, lineHeight);
  const int editHeight = NaturalHeight(row.Edit);
  row.Edit->setGeometry(right + EditSpacing, otherTop + (lineHeight - editHeight) / 2, EditWidth, editHeight);
  row.Panel->setGeometry(row.Panel->x(), row.Panel->y(), width, otherTop + lineHeight);
}

void TQuery5_dhcp::LayoutPanels() {
  int top = FirstRowTop;
  for (TRowWidgets& row : Rows_) {
    LayoutRow(row);
    row.Panel->move(row.Panel->x(), top);
    top = row.Panel->y() + row.Panel->height() + RowGap;
  }
  PlaceInfoBeside(InfoNetwork, PanelNetmask);
}

void TQuery5_dhcp::FormActivate() {
  TTevroLinuxInstallerQueryForm::FormActivate();

  TNetworkSuggestions state{ReadRow(Rows_[0]), ReadRow(Rows_[1]), ReadRow(Rows_[2]), ReadRow(Rows_[3]),
                            ReadRow(Rows_[4])};
  ApplyNetworkAnswers(GetNetworkDetails(NetworkDetailKeys()), state);
  WriteRow(Rows_[0], state.Netmask);
  WriteRow(Rows_[1], state.Address);
  WriteRow(Rows_[2], state.Domain);
  WriteRow(Rows_[3], state.Nameserver);
  WriteRow(Rows_[4], state.Gateway);

  setWindowTitle(PageCaption(Gui("rscapquerydhcp")));
  InfoNetwork->SetHint(Common("rsinfonetwork"));
  LabelNetmask->setText(Common("rsnetmask"));
  RadioBtnOtherMask->setText(Gui("rsnetmaskother"));
  LabelAddress->setText(Common("rsnetworkaddress"));
  RadioBtnOtherAddress->setText(Gui("rsnetworkaddressother"));
  LabelDomain->setText(Common("rsdomain"));
  RadioBtnOtherDomain->setText(Gui("rsdomainother"));
  LabelNameserver->setText(Common("rsnameserver"));
  RadioBtnOtherNameserver->setText(Gui("rsnameserverother"));
  LabelGateway->setText(Common("rsgateway"));
  RadioBtnOtherGateway->setText(Gui("rsgatewayother"));
  SetBackNextCaptions(this);
  LayoutPanels();
}

void TQuery5_dhcp::BtnNextClick() {
  std::string* fields[5] = {&CorvaneData->Netmask, &CorvaneData->NetworkAddress, &CorvaneData->Domain,
                            &CorvaneData->Nameserver, &CorvaneData->Gateway};
  for (size_t i = 0; i < Rows_.size(); ++i) *fields[i] = NetworkRowValue(ReadRow(Rows_[i]), Utf8(Rows_[i].Edit->text()));
  CarryButtonsForward(Query6, this);
}

void TQuery5_dhcp::BtnBackClick() { ShowInPlaceOf(Query4, this); }

void TQuery5_dhcp::FormClose() { Query4->close(); }
