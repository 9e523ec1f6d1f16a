#include "tevro_corvane_unit_query4.h"

#include "TevroSettings.h"
#include "tevro_corvane_QueryPageHelpers.h"
#include "tevro_corvane_unit_language.h"
#include "tevro_corvane_unit_query2.h"
#include "tevro_corvane_unit_query5_dhcp.h"
#include "tevro_corvane_unit_query6.h"
#include "tevrocorvane_PageLogic.h"
#include "tevrocorvane_QueryData.h"

using namespace querypage;

namespace {
constexpr int BlockGap = 50;
constexpr int FilePointerGap = 10;
constexpr int FilePointerBorder = 3;

/// A row of two radio buttons, the second `RadioSpacing` right of the first.
int PlaceRadioPair(QWidget* row, QRadioButton* first, QRadioButton* second, int left, int top, int width) {
  // Both buttons get the height of the taller one, so the pair lines up.
  const int rowHeight = std::max(NaturalHeight(first), NaturalHeight(second));
  const int right = PlaceRadio(first, 0, 0, rowHeight);
  PlaceRadio(second, right + RadioSpacing, 0, rowHeight);
  row->setGeometry(left, top, width, rowHeight);
  // Returns the bottom edge of the row in the parent's coordinates, which callers use as the block
  // height: top 40 and row height 25 give 65.
  return top + rowHeight;
}
}  // namespace

TQuery4::TQuery4(QWidget* parent) : TTevroLinuxInstallerQueryForm(parent) {
  setObjectName(QStringLiteral("Query4"));

  PanelPasswordMasterAdmin = MakeComponent<TPanel>(this, "PanelPasswordMasterAdmin");
  LabelPasswordMasterAdmin = MakeLabel(PanelPasswordMasterAdmin, "LabelPasswordMasterAdmin");
  EditPasswordUCS = MakeComponent<QLineEdit>(PanelPasswordMasterAdmin, "EditPasswordUCS");
  EditPasswordUCS->setEchoMode(QLineEdit::Password);
  EditPasswordUCS->setText(QStr(DefaultAdminPassword));
  PanelPasswordMasterAdmin->hide();

  PanelReboot = MakeComponent<TPanel>(this, "PanelReboot");
  LabelReboot = MakeLabel(PanelReboot, "LabelReboot");
  PanelRadioReboot = MakeComponent<QWidget>(PanelReboot, "PanelRadioReboot");
  RadioBtnYes = MakeComponent<QRadioButton>(PanelRadioReboot, "RadioBtnYes");
  RadioBtnNo = MakeComponent<QRadioButton>(PanelRadioReboot, "RadioBtnNo");
  // No is the preset answer, so a user who just presses Next has not chosen a reboot.
  RadioBtnNo->setChecked(true);
  PanelReboot->hide();

  PanelDhcp = MakeComponent<TPanel>(this, "PanelDhcp");
  LabelDhcp = MakeLabel(PanelDhcp, "LabelDhcp");
  PanelRadioDhcp = MakeComponent<QWidget>(PanelDhcp, "PanelRadioDhcp");
  RadioBtnDhcpYes = MakeComponent<QRadioButton>(PanelRadioDhcp, "RadioBtnDhcpYes");
  RadioBtnDhcpNo = MakeComponent<QRadioButton>(PanelRadioDhcp, "RadioBtnDhcpNo");
  RadioBtnDhcpNo->setChecked(true);

  PanelFilePointer = MakeComponent<TPanel>(this, "PanelFilePointer");
  PanelFilePointer->setFrameShape(QFrame::Panel);
  PanelFilePointer->setFrameShadow(QFrame::Raised);
  PanelFilePointer->setLineWidth(FilePointerBorder);
  LabelFilePointer = MakeLabel(PanelFilePointer, "LabelFilePointer");
  PanelRadiofilePointer = MakeComponent<QWidget>(PanelFilePointer, "PanelRadiofilePointer");
  RadioBtnMenu = MakeComponent<QRadioButton>(PanelRadiofilePointer, "RadioBtnMenu");
  RadioBtnMenu->setText(QStringLiteral("default.menu"));
  RadioBtnNoMenu = MakeComponent<QRadioButton>(PanelRadiofilePointer, "RadioBtnNoMenu");
  RadioBtnNoMenu->setText(QStringLiteral("default.nomenu"));
  RadioBtnNoMenu->setChecked(true);
  // Hidden to match the preset DHCP answer No. The toggled handler shows the block again once Yes
  // is checked.
  PanelFilePointer->hide();

  InfoReboot = MakeComponent<TInfoImage>(this, "InfoReboot");
  InfoReboot->hide();
  InfoDhcp = MakeComponent<TInfoImage>(this, "InfoDhcp");
  InfoTFTPROOT = MakeComponent<TInfoImage>(this, "InfoTFTPROOT");
  InfoTFTPROOT->hide();

  // Left edge and width are final here; top and height are placeholders that LayoutPanels
  // replaces.
  for (TPanel* panel : {PanelPasswordMasterAdmin, PanelReboot, PanelDhcp, PanelFilePointer})
    panel->setGeometry(PanelLeft, 0, PanelWidth, 10);
  // toggled fires both when Yes is checked and when picking No unchecks it, so one connection
  // covers both directions.
  connect(RadioBtnDhcpYes, &QRadioButton::toggled, this, [this] { RadioBtnDhcpYesChange(); });
  Keyboard->SetTabOrder({EditPasswordUCS, InfoReboot, RadioBtnYes, RadioBtnNo, InfoDhcp, RadioBtnDhcpYes,
                         RadioBtnDhcpNo, InfoTFTPROOT, RadioBtnMenu, RadioBtnNoMenu, BtnBack, BtnNext});
  LayoutPanels();
}

void TQuery4::LayoutPanels() {
  const int width = PanelDhcp->width();

  int bottom = PlaceLabel(LabelPasswordMasterAdmin, 0, width);
  EditPasswordUCS->setGeometry(0, bottom, width, NaturalHeight(EditPasswordUCS));
  const int ucsHeight = bottom + EditPasswordUCS->height();

  bottom = PlaceLabel(LabelReboot, 0, width);
  const int rebootHeight = PlaceRadioPair(PanelRadioReboot, RadioBtnYes, RadioBtnNo, 0, bottom, width);

  bottom = PlaceLabel(LabelDhcp, 0, width);
  const int dhcpHeight = PlaceRadioPair(PanelRadioDhcp, RadioBtnDhcpYes, RadioBtnDhcpNo, 0, bottom, width);

  // The boot-menu block fits its size to its contents inside its border.
  const int inner = PanelFilePointer->frameWidth();
  bottom = inner + PlaceLabel(LabelFilePointer, 0, width - 2 * inner);
  LabelFilePointer->move(inner, inner);
  const int menuHeight =
      PlaceRadioPair(PanelRadiofilePointer, RadioBtnMenu, RadioBtnNoMenu, inner, bottom, width - 2 * inner) + inner;

  const std::vector<int> tops = StackBlockTops({{!PanelPasswordMasterAdmin->isHidden(), BlockGap, ucsHeight},
                                                {!PanelReboot->isHidden(), BlockGap, rebootHeight},
                                                {!PanelDhcp->isHidden(), BlockGap, dhcpHeight},
                                                {!PanelFilePointer->isHidden(), FilePointerGap, menuHeight}});
  PanelPasswordMasterAdmin->setGeometry(PanelPasswordMasterAdmin->x(), tops[0], width, ucsHeight);
  PanelReboot->setGeometry(PanelReboot->x(), tops[1], width, rebootHeight);
  PanelDhcp->setGeometry(PanelDhcp->x(), tops[2], width, dhcpHeight);
  PanelFilePointer->setGeometry(PanelFilePointer->x(), tops[3], width, menuHeight);

  PlaceInfoImage(InfoReboot, PanelReboot);
  PlaceInfoImage(InfoDhcp, PanelDhcp);
  PlaceInfoImage(InfoTFTPROOT, PanelFilePointer);
}

void TQuery4::FormActivate() {
  TTevroLinuxInstallerQueryForm::FormActivate();
  // Visibility is worked out anew on each activation, since the user may have gone back and
  // changed the setup kind. It must be set before LayoutPanels, which leaves no room for hidden
  // blocks. The boot-menu block is left alone here, as it depends only on the DHCP answer.
  const TServerOptionsVisibility visible =
      ServerOptionsVisibility(CorvaneData->CustomSetup, CorvaneData->DistrInfo->DistributionName);
  PanelPasswordMasterAdmin->setVisible(visible.UcsPassword);
  PanelReboot->setVisible(visible.Reboot);
  InfoReboot->setVisible(visible.Reboot);
  setWindowTitle(PageCaption(Gui(visible.CaptionIdentifier)));
  SetLabel(LabelPasswordMasterAdmin, Common("rsucs"));
  SetLabel(LabelReboot, Common("rsreboot"));
  InfoReboot->SetHint(Common("rsinforeboot"));
  RadioBtnYes->setText(Common("rsyes"));
  RadioBtnNo->setText(Common("rsno"));
  SetLabel(LabelDhcp, Common("rsdhcp"));
  InfoDhcp->SetHint(Common("rsinfodhcp"));
  RadioBtnDhcpYes->setText(Common("rsyes"));
  RadioBtnDhcpNo->setText(Common("rsno"));
  SetLabel(LabelFilePointer, Common("rstftproot"));
  InfoTFTPROOT->SetHint(Common("rsinfotftproot"));
  SetBackNextCaptions(this);
  Describe(PanelPasswordMasterAdmin, LabelPasswordMasterAdmin);
  Describe(PanelReboot, LabelReboot, InfoReboot);
  Describe(PanelDhcp, LabelDhcp, InfoDhcp);
  Describe(PanelFilePointer, LabelFilePointer, InfoTFTPROOT);
  LayoutPanels();
}

// Panel and info image are switched together, and the new layout then gives the block room or
// takes it back.
void TQuery4::RadioBtnDhcpYesChange() {
  const bool dhcp = RadioBtnDhcpYes->isChecked();
  PanelFilePointer->setVisible(dhcp);
  InfoTFTPROOT->setVisible(dhcp);
  LayoutPanels();
}

void TQuery4::BtnNextClick() {
  TServerOptionsAnswers a;
  a.UcsPassword = StdStr(EditPasswordUCS->text());
  // The reboot question is on the page only in a custom setup. This flag goes along with the
  // button state so that StoreServerOptions can tell a given answer from a preset one.
  a.RebootAsked = CorvaneData->CustomSetup;
  a.RebootYesChecked = RadioBtnYes->isChecked();
  a.DhcpYesChecked = RadioBtnDhcpYes->isChecked();
  a.MenuChecked = RadioBtnMenu->isChecked();
  a.MenuCaption = StdStr(RadioBtnMenu->text());
  a.NoMenuCaption = StdStr(RadioBtnNoMenu->text());
  StoreServerOptions(a, *CorvaneData);
  // The network page is needed only for a DHCP server, so without one it is skipped.
  if (a.DhcpYesChecked) {
    CarryButtonsForward(Query5_dhcp, this);
  } else {
    CarryButtonsForward(Query6, this);
  }
}

void TQuery4::BtnBackClick() {
  // The channel page belongs to the custom setup only; otherwise the page before this one is
  // Corvane.
  if (CorvaneData->CustomSetup) {
    ShowInPlaceOf(Query2, this);
  } else {
    ShowInPlaceOf(Corvane, this);
  }
}

// Unlike Back, closing does not depend on the setup kind: it goes to Query2 in both cases.
void TQuery4::FormClose() { Query2->close(); }
