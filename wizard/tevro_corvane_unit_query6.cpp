/*
 * Builds the wizard page that asks for the admin name and password and for the IP name and number,
 * and hands the answers on. The constructor creates four label-and-field blocks with preset texts,
 * and FormActivate supplies the captions. LayoutPanels restacks the blocks after captions are set
 * or the password block is shown or hidden. Next stores the four texts in CorvaneData and opens
 * Overview, while Back picks its target from the DHCP choice on Query4.
 */
#include "tevro_corvane_unit_query6.h"

#include "TevroSettings.h"
#include "tevro_corvane_QueryPageHelpers.h"
#include "tevro_corvane_unit_language.h"
#include "tevro_corvane_unit_overview.h"
#include "tevro_corvane_unit_query4.h"
#include "tevro_corvane_unit_query5_dhcp.h"
#include "tevrocorvane_PageLogic.h"
#include "tevrocorvane_QueryData.h"

using namespace querypage;

namespace {
constexpr int FirstPanelTop = 50;
constexpr int NameIPGap = 30;
constexpr int NumberIPGap = 20;
constexpr int PasswordBorder = 3;

/// A word-wrapped label over a text field; returns the height of both.
int PlaceLabelOverEdit(QLabel* label, QLineEdit* edit, int inset, int width) {
  // Measured from 0, then shifted down by the inset. With inset 3 and a label ending at 40, the
  // field starts at 43; if it is 25 high, the result is 43 + 25 + 3 = 71.
  const int bottom = PlaceLabel(label, 0, width - 2 * inset) + inset;
  label->move(inset, inset);
  edit->setGeometry(inset, bottom, width - 2 * inset, NaturalHeight(edit));
  return bottom + edit->height() + inset;
}
}  // namespace

TQuery6::TQuery6(QWidget* parent) : TTevroLinuxInstallerQueryForm(parent) {
  setObjectName(QStringLiteral("Query6"));

  PanelNameAdmin = MakeComponent<TPanel>(this, "PanelNameAdmin");
  LabelNameAdmin = MakeLabel(PanelNameAdmin, "LabelNameAdmin");
  EditNameAdmin = MakeComponent<QLineEdit>(PanelNameAdmin, "EditNameAdmin");
  EditNameAdmin->setText(QStringLiteral("adminuser"));

  PanelPasswordAdmin = MakeComponent<TPanel>(this, "PanelPasswordAdmin");
  PanelPasswordAdmin->setFrameShape(QFrame::Panel);
  PanelPasswordAdmin->setFrameShadow(QFrame::Raised);
  PanelPasswordAdmin->setLineWidth(PasswordBorder);
  LabelPasswordAdmin = MakeLabel(PanelPasswordAdmin, "LabelPasswordAdmin");
  EditPasswordAdmin = MakeComponent<QLineEdit>(PanelPasswordAdmin, "EditPasswordAdmin");
  EditPasswordAdmin->setEchoMode(QLineEdit::Password);
  EditPasswordAdmin->setText(QStr(DefaultAdminPassword));

  PanelNameIP = MakeComponent<TPanel>(this, "PanelNameIP");
  LabelNameIP = MakeLabel(PanelNameIP, "LabelNameIP");
  EditNameIP = MakeComponent<QLineEdit>(PanelNameIP, "EditNameIP");
  EditNameIP->setText(QStringLiteral("auto"));

  PanelNumberIP = MakeComponent<TPanel>(this, "PanelNumberIP");
  LabelNumberIP = MakeLabel(PanelNumberIP, "LabelNumberIP");
  EditNumberIP = MakeComponent<QLineEdit>(PanelNumberIP, "EditNumberIP");
  EditNumberIP->setText(QStringLiteral("auto"));

  InfoAdmin = MakeComponent<TInfoImage>(this, "InfoAdmin");

  // Only x and width last: LayoutPanels reads them back and replaces the provisional top and
  // height.
  for (TPanel* panel : {PanelNameAdmin, PanelPasswordAdmin, PanelNameIP, PanelNumberIP})
    panel->setGeometry(PanelLeft, 0, PanelWidth, 10);
  // Connected after all panels exist, since the handler uses PanelPasswordAdmin and textChanged
  // also fires on setText.
  connect(EditNameAdmin, &QLineEdit::textChanged, this, [this] { EditNameAdminChange(); });
  Keyboard->SetTabOrder({InfoAdmin, EditNameAdmin, EditPasswordAdmin, EditNameIP, EditNumberIP, BtnBack, BtnNext});
  LayoutPanels();
}

void TQuery6::LayoutPanels() {
  const int width = PanelNameAdmin->width();
  const int nameHeight = PlaceLabelOverEdit(LabelNameAdmin, EditNameAdmin, 0, width);
  // The frame's width is the inset, so that label and field stay clear of the raised border.
  const int passwordHeight =
      PlaceLabelOverEdit(LabelPasswordAdmin, EditPasswordAdmin, PanelPasswordAdmin->frameWidth(), width);
  const int nameIPHeight = PlaceLabelOverEdit(LabelNameIP, EditNameIP, 0, width);
  const int numberIPHeight = PlaceLabelOverEdit(LabelNumberIP, EditNumberIP, 0, width);
  // The entries' order must match the indexes of tops below. isHidden, unlike isVisible, does not
  // report a block as hidden merely because the page itself is not shown yet, as in the
  // constructor.
  const std::vector<int> tops = StackBlockTops({{true, FirstPanelTop, nameHeight},
                                                {!PanelPasswordAdmin->isHidden(), 0, passwordHeight},
                                                {true, NameIPGap, nameIPHeight},
                                                {true, NumberIPGap, numberIPHeight}});
  PanelNameAdmin->setGeometry(PanelNameAdmin->x(), tops[0], width, nameHeight);
  PanelPasswordAdmin->setGeometry(PanelPasswordAdmin->x(), tops[1], width, passwordHeight);
  PanelNameIP->setGeometry(PanelNameIP->x(), tops[2], width, nameIPHeight);
  PanelNumberIP->setGeometry(PanelNumberIP->x(), tops[3], width, numberIPHeight);
  PlaceInfoImage(InfoAdmin, PanelNameAdmin);
}

void TQuery6::FormActivate() {
  TTevroLinuxInstallerQueryForm::FormActivate();
  setWindowTitle(PageCaption(Gui("rscapqueryuserinfo")));
  SetLabel(LabelNameAdmin, Common("rsadminname"));
  InfoAdmin->SetHint(Common("rsinfoadmin"));
  SetLabel(LabelPasswordAdmin, Common("rsadminpassword"));
  SetLabel(LabelNameIP, Common("rsipname"));
  SetLabel(LabelNumberIP, Common("rsipnumber"));
  SetBackNextCaptions(this);
  Describe(PanelNameAdmin, LabelNameAdmin, InfoAdmin);
  Describe(PanelPasswordAdmin, LabelPasswordAdmin);
  Describe(PanelNameIP, LabelNameIP);
  Describe(PanelNumberIP, LabelNumberIP);
  // Last, because the new captions decide how many lines each label wraps to.
  LayoutPanels();
}

void TQuery6::EditNameAdminChange() {
  // Set before the layout, which reads this state. Hiding leaves the typed password in its field.
  PanelPasswordAdmin->setVisible(!EditNameAdmin->text().isEmpty());
  LayoutPanels();
}

void TQuery6::BtnNextClick() {
  // The texts go in the order name, password, IP name, IP number; the password is passed on even
  // while its block is hidden.
  StoreAdminAnswers({StdStr(EditNameAdmin->text()), StdStr(EditPasswordAdmin->text()), StdStr(EditNameIP->text()),
                     StdStr(EditNumberIP->text())},
                    *CorvaneData);
  ShowInPlaceOf(Overview, this);
  Overview->BtnBack->move(BtnBack->pos());
  // Mirrors Back, so Back must be moved first: with page width 500, Back at 20 and a button width
  // of 100, Finish starts at 380 and ends 20 before the right edge.
  Overview->BtnFinish->move(Overview->width() - Overview->BtnBack->x() - Corvane->BtnFinishWidth, BtnNext->y());
}

void TQuery6::BtnBackClick() {
  // Asks the button on Query4 itself, so the DHCP page is revisited only while DHCP is chosen
  // there.
  if (Query4->RadioBtnDhcpYes->isChecked()) {
    ShowInPlaceOf(Query5_dhcp, this);
  } else {
    ShowInPlaceOf(Query4, this);
  }
}

// Closes the DHCP page even when it was skipped, as its FormClose goes on to close Query4.
void TQuery6::FormClose() { Query5_dhcp->close(); }
