#include "tevro_corvane_unit_query5_dhcp.h"

#include <algorithm>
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
/// The rows end 10 pixels above Back and Next (which stand at page height - 50).
constexpr int RowsBottom = PageHeight - 50 - 10;
constexpr int SuggestionSpacing = 20;
constexpr int EditSpacing = 10;
constexpr int EditWidth = 120;
}  // namespace

TQuery5_dhcp::TRowWidgets TQuery5_dhcp::MakeRow(const char* panelName, const char* labelName, const char* buttonPrefix,
                                                const char* otherName, const char* editName) {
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
  LinkFieldToChoice(row.Edit, row.Other);
  return row;
}

TQuery5_dhcp::TQuery5_dhcp(QWidget* parent) : TTevroLinuxInstallerQueryForm(parent) {
  setObjectName(QStringLiteral("Query5_dhcp"));
  Rows_[0] = MakeRow("PanelNetmask", "LabelNetmask", "RadioBtnMask", "RadioBtnOtherMask", "EditNetmask");
  Rows_[1] = MakeRow("PanelAddress", "LabelAddress", "RadioBtnAddress", "RadioBtnOtherAddress", "EditAddress");
  Rows_[2] = MakeRow("PanelDomain", "LabelDomain", "RadioBtnDomain", "RadioBtnOtherDomain", "EditDomain");
  Rows_[3] =
      MakeRow("PanelNameserver", "LabelNameserver", "RadioBtnNameserver", "RadioBtnOtherNameserver", "EditNameserver");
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
  bind(Rows_[1], PanelAddress, LabelAddress, RadioBtnAddress1, RadioBtnAddress2, RadioBtnAddress3, RadioBtnOtherAddress,
       EditAddress);
  bind(Rows_[2], PanelDomain, LabelDomain, RadioBtnDomain1, RadioBtnDomain2, RadioBtnDomain3, RadioBtnOtherDomain,
       EditDomain);
  bind(Rows_[3], PanelNameserver, LabelNameserver, RadioBtnNameserver1, RadioBtnNameserver2, RadioBtnNameserver3,
       RadioBtnOtherNameserver, EditNameserver);
  bind(Rows_[4], PanelGateway, LabelGateway, RadioBtnGateway1, RadioBtnGateway2, RadioBtnGateway3, RadioBtnOtherGateway,
       EditGateway);

  InfoNetwork = MakeComponent<TInfoImage>(this, "InfoNetwork");
  std::vector<QWidget*> tabOrder{InfoNetwork};
  for (const TRowWidgets& row : Rows_) {
    tabOrder.insert(tabOrder.end(), row.Suggestions.begin(), row.Suggestions.end());
    tabOrder.push_back(row.Other);
    tabOrder.push_back(row.Edit);
  }
  tabOrder.push_back(BtnBack);
  tabOrder.push_back(BtnNext);
  Keyboard->SetTabOrder(tabOrder);

  // What the user picks or types in a row stays the row's choice.
  for (size_t i = 0; i < Rows_.size(); ++i) {
    auto chose = [this, i] { Rows_[i].UserChose = true; };
    for (QRadioButton* button : Rows_[i].Suggestions) connect(button, &QRadioButton::clicked, this, chose);
    connect(Rows_[i].Other, &QRadioButton::clicked, this, chose);
    connect(Rows_[i].Edit, &QLineEdit::textEdited, this, chose);
  }

  // The start state: Other with the sample values.
  const TNetworkSuggestions start = InitialNetworkSuggestions();
  const TNetworkRow* states[5] = {&start.Netmask, &start.Address, &start.Domain, &start.Nameserver, &start.Gateway};
  for (size_t i = 0; i < Rows_.size(); ++i) {
    Rows_[i].Sample = states[i]->Sample;
    WriteRow(Rows_[i], *states[i]);
  }
  LayoutPanels();
}

// Collects a row's state without changing it. Captions come from the row and not from the buttons,
// whose text may be shortened. Selected keeps its initial value when no suggestion is checked,
// which means Other.
TNetworkRow TQuery5_dhcp::ReadRow(const TRowWidgets& row) const {
  TNetworkRow state;
  for (size_t k = 0; k < 3; ++k) {
    state.Shown[k] = !row.Suggestions[k]->isHidden();
    state.Captions[k] = StdStr(row.Captions[k]);
    if (state.Selected < 0 && row.Suggestions[k]->isChecked()) state.Selected = static_cast<int>(k);
  }
  state.OtherOnSecondLine = row.OtherOnSecondLine;
  state.OtherText = StdStr(row.Edit->text());
  state.Sample = row.Sample;
  state.UserChose = row.UserChose;
  return state;
}

// Counterpart of ReadRow, except that Sample and UserChose are not written back. The buttons get
// their full captions here; LayoutRow must follow to fit them to the panel.
void TQuery5_dhcp::WriteRow(TRowWidgets& row, const TNetworkRow& state) {
  for (size_t k = 0; k < 3; ++k) {
    row.Captions[k] = QStr(state.Captions[k]);
    row.Suggestions[k]->setText(row.Captions[k]);
    row.Suggestions[k]->setVisible(state.Shown[k]);
  }
  // A selection outside 0 to 2 checks Other, so a row always ends up with a choice.
  if (state.Selected >= 0 && state.Selected < 3) {
    row.Suggestions[static_cast<size_t>(state.Selected)]->setChecked(true);
  } else {
    row.Other->setChecked(true);
  }
  const QString otherText = QStr(state.OtherText);
  // Setting the same text again would still move the cursor and clear the undo history, so an
  // unchanged field is left alone.
  if (row.Edit->text() != otherText) row.Edit->setText(otherText);
  row.OtherOnSecondLine = state.OtherOnSecondLine;
}

void TQuery5_dhcp::LayoutRow(TRowWidgets& row, int otherWidth) {
  const int width = row.Panel->width();
  const int firstLineTop = PlaceLabel(row.Label, 0, width);
  int lineHeight = std::max(NaturalHeight(row.Other), NaturalHeight(row.Edit));
  for (QRadioButton* button : row.Suggestions) lineHeight = std::max(lineHeight, NaturalHeight(button));

  // The choices flow from left to right, 20 pixels apart; a choice that does
  // not fit in the rest of the line starts the next line at the left edge.
  int left = 0;
  int lineTop = firstLineTop;
  auto nextLine = [&] {
    left = 0;
    lineTop += lineHeight;
  };
  for (size_t k = 0; k < 3; ++k) {
    QRadioButton* button = row.Suggestions[k];
    ShowCaptionWithin(button, row.Captions[k], width);
    if (button->isHidden()) {
      // Hidden suggestions take no room.
      button->move(left, lineTop);
      continue;
    }
    if (left > 0 && left + NaturalWidth(button) > width) nextLine();
    left = PlaceRadio(button, left, lineTop, lineHeight) + SuggestionSpacing;
  }

  // Other and its field stay together and whole: on the next line when they
  // do not fit in the rest of this one, or when the row puts them below its
  // first line of suggestions.
  const bool belowFirstLine = row.OtherOnSecondLine && lineTop == firstLineTop;
  if (left > 0 && (belowFirstLine || left + otherWidth + EditSpacing + EditWidth > width)) nextLine();
  PlaceRadio(row.Other, left, lineTop, lineHeight);
  row.Other->resize(otherWidth, row.Other->height());
  const int right = left + otherWidth;
  const int editHeight = NaturalHeight(row.Edit);
  row.Edit->setGeometry(right + EditSpacing, lineTop + (lineHeight - editHeight) / 2, EditWidth, editHeight);
  row.Panel->setGeometry(row.Panel->x(), row.Panel->y(), width, lineTop + lineHeight);
}

void TQuery5_dhcp::ShowCaptionWithin(QRadioButton* button, const QString& caption, int width) {
  button->setText(caption);
  // Room for the text is the width less what the button needs besides its text. A button 640 wide
  // with a 600 pixel caption needs 40, which leaves 460 of a width of 500. The full caption must
  // be set first, as it is part of the measurement.
  const int room = width - (NaturalWidth(button) - button->fontMetrics().horizontalAdvance(caption));
  if (NaturalWidth(button) <= width) {
    // Removes the hint left from an earlier, longer caption.
    button->setToolTip(QString());
    return;
  }
  // The middle goes, so that the start and the end of a long name stay.
  button->setText(button->fontMetrics().elidedText(caption, Qt::ElideMiddle, std::max(0, room)));
  button->setToolTip(caption);
}

void TQuery5_dhcp::LayoutPanels() {
  // Every Other as wide as the widest one, so that the fields of the rows
  // whose Other starts at the same place stand one below the other, also
  // where the translations of "Other:" differ in width (Andere:, Anderer:).
  int otherWidth = 0;
  for (const TRowWidgets& row : Rows_) otherWidth = std::max(otherWidth, NaturalWidth(row.Other));
  int rowsHeight = 0;
  for (TRowWidgets& row : Rows_) {
    LayoutRow(row, otherWidth);
    rowsHeight += row.Panel->height();
  }
  // Rows that wrapped to more lines than usual move closer together rather
  // than under the buttons.
  const int gaps = static_cast<int>(Rows_.size()) - 1;
  const int gap = std::clamp((RowsBottom - FirstRowTop - rowsHeight) / gaps, 0, RowGap);
  int top = FirstRowTop;
  for (TRowWidgets& row : Rows_) {
    row.Panel->move(row.Panel->x(), top);
    top = row.Panel->y() + row.Panel->height() + gap;
  }
  PlaceInfoImage(InfoNetwork, PanelNetmask);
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
  // Without NetworkManager the rows hold the sample values; the hint says so.
  InfoNetwork->SetHint(NetworkManagerFound() ? Common("rsinfonetwork")
                                             : Common("rsinfonetwork") + "\n" + Common("rsinfonetworksamples"));
  SetLabel(LabelNetmask, Common("rsnetmask"));
  RadioBtnOtherMask->setText(Gui("rsnetmaskother"));
  SetLabel(LabelAddress, Common("rsnetworkaddress"));
  RadioBtnOtherAddress->setText(Gui("rsnetworkaddressother"));
  SetLabel(LabelDomain, Common("rsdomain"));
  RadioBtnOtherDomain->setText(Gui("rsdomainother"));
  SetLabel(LabelNameserver, Common("rsnameserver"));
  RadioBtnOtherNameserver->setText(Gui("rsnameserverother"));
  SetLabel(LabelGateway, Common("rsgateway"));
  RadioBtnOtherGateway->setText(Gui("rsgatewayother"));
  SetBackNextCaptions(this);
  LayoutPanels();
  // After the layout, which may shorten captions: a choice is named by its
  // whole value.
  for (size_t i = 0; i < Rows_.size(); ++i) {
    Describe(Rows_[i].Panel, Rows_[i].Label, i == 0 ? InfoNetwork : nullptr);
    for (size_t k = 0; k < 3; ++k) NameChoice(Rows_[i].Suggestions[k], Rows_[i].Label, Rows_[i].Captions[k]);
  }
}

void TQuery5_dhcp::BtnNextClick() {
  std::string* fields[5] = {&CorvaneData->Netmask, &CorvaneData->NetworkAddress, &CorvaneData->Domain,
                            &CorvaneData->Nameserver, &CorvaneData->Gateway};
  for (size_t i = 0; i < Rows_.size(); ++i)
    *fields[i] = NetworkRowValue(ReadRow(Rows_[i]), StdStr(Rows_[i].Edit->text()));
  CarryButtonsForward(Query6, this);
}

// Nothing is stored on the way back; the entries stay in the widgets, where the next FormActivate
// reads them.
void TQuery5_dhcp::BtnBackClick() { ShowInPlaceOf(Query4, this); }

void TQuery5_dhcp::FormClose() { Query4->close(); }
