#include "tevro_corvane_unit_query2.h"

#include "tevro_corvane_QueryPageHelpers.h"
#include "tevro_corvane_unit_query.h"
#include "tevro_corvane_unit_query4.h"
#include "tevrocorvane_PageLogic.h"
#include "tevrocorvane_QueryData.h"

using namespace querypage;

namespace {
constexpr int PanelTop = 50;
}  // namespace

TQuery2::TQuery2(QWidget* parent) : TTevroLinuxInstallerQueryForm(parent) {
  setObjectName(QStringLiteral("Query2"));
  PanelRepoKind = MakeComponent<TPanel>(this, "PanelRepoKind");
  LabelRepoKind = MakeLabel(PanelRepoKind, "LabelRepoKind");
  PanelRadioRepoKind = MakeComponent<QWidget>(PanelRepoKind, "PanelRadioRepoKind");
  RadioBtnStable = MakeComponent<QRadioButton>(PanelRadioRepoKind, "RadioBtnStable");
  RadioBtnStable->setText(QStringLiteral("stable"));
  RadioBtnTesting = MakeComponent<QRadioButton>(PanelRadioRepoKind, "RadioBtnTesting");
  RadioBtnTesting->setText(QStringLiteral("testing"));
  RadioBtnTesting->setChecked(true);
  RadioBtnExperimental = MakeComponent<QRadioButton>(PanelRadioRepoKind, "RadioBtnExperimental");
  RadioBtnExperimental->setText(QStringLiteral("experimental"));
  InfoRepoKind = MakeComponent<TInfoImage>(this, "InfoRepoKind");
  // The 10 is only a starting height. The left edge and width set here are the ones LayoutPanels
  // reads back and keeps, so this has to come before it.
  PanelRepoKind->setGeometry(PanelLeft, PanelTop, PanelWidth, 10);
  Keyboard->SetTabOrder({InfoRepoKind, RadioBtnStable, RadioBtnTesting, RadioBtnExperimental, BtnBack, BtnNext});
  LayoutPanels();
}

void TQuery2::LayoutPanels() {
  const int width = PanelRepoKind->width();
  const int bottom = PlaceLabel(LabelRepoKind, 0, width);
  int rowHeight = 0;
  for (QRadioButton* radio : {RadioBtnStable, RadioBtnTesting, RadioBtnExperimental})
    rowHeight = std::max(rowHeight, NaturalHeight(radio));
  int left = 0;
  for (QRadioButton* radio : {RadioBtnStable, RadioBtnTesting, RadioBtnExperimental})
    left = PlaceRadio(radio, left, 0, rowHeight) + RadioSpacing;
  PanelRadioRepoKind->setGeometry(0, bottom, width, rowHeight);
  PanelRepoKind->setGeometry(PanelRepoKind->x(), PanelTop, width, bottom + rowHeight);
  PlaceInfoImage(InfoRepoKind, PanelRepoKind);
}

void TQuery2::FormActivate() {
  TTevroLinuxInstallerQueryForm::FormActivate();
  setWindowTitle(PageCaption(Gui("rscapquery2")));
  SetLabel(LabelRepoKind, Common("rsrepokind"));
  InfoRepoKind->SetHint(Common("rsinforepokind"));
  SetBackNextCaptions(this);
  Describe(PanelRepoKind, LabelRepoKind, InfoRepoKind);
  LayoutPanels();
}

void TQuery2::BtnNextClick() {
  // The captions double as the stored values, so changing a button's text also changes what is
  // passed on. Experimental needs no checked flag, being the case left when the other two are off.
  CorvaneData->RepoKind =
      RepoKindFromChoice(RadioBtnStable->isChecked(), StdStr(RadioBtnStable->text()), RadioBtnTesting->isChecked(),
                         StdStr(RadioBtnTesting->text()), StdStr(RadioBtnExperimental->text()));
  CarryButtonsForward(Query4, this);
}

void TQuery2::BtnBackClick() { ShowInPlaceOf(Query, this); }

void TQuery2::FormClose() { Query->close(); }
