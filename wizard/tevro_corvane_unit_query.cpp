#include "tevro_corvane_unit_query.h"

#include "TevroSettings.h"
#include "tevro_corvane_QueryPageHelpers.h"
#include "tevro_corvane_unit_language.h"
#include "tevro_corvane_unit_query2.h"
#include "tevrocorvane_PageLogic.h"
#include "tevrocorvane_QueryData.h"

using namespace querypage;

namespace {
constexpr int RepoPanelTop = 20;
constexpr int PanelGap = 15;
constexpr int EditGap = 10;
}  // namespace

TQuery::TQuery(QWidget* parent) : TTevroLinuxInstallerQueryForm(parent) {
  setObjectName(QStringLiteral("Query"));

  PanelRepo = MakeComponent<TPanel>(this, "PanelRepo");
  LabelRepo = MakeLabel(PanelRepo, "LabelRepo");
  RadioBtnRepo = MakeComponent<QRadioButton>(PanelRepo, "RadioBtnRepo");
  RadioBtnRepo->setChecked(true);
  EditDefaultRepo = MakeComponent<QLineEdit>(PanelRepo, "EditDefaultRepo");
  EditDefaultRepo->setReadOnly(true);
  RadioBtnOtherRepo = MakeComponent<QRadioButton>(PanelRepo, "RadioBtnOtherRepo");
  EditRepo = MakeComponent<QLineEdit>(PanelRepo, "EditRepo");

  PanelProxy = MakeComponent<TPanel>(this, "PanelProxy");
  LabelProxy = MakeLabel(PanelProxy, "LabelProxy");
  RadioBtnNone = MakeComponent<QRadioButton>(PanelProxy, "RadioBtnNone");
  RadioBtnNone->setChecked(true);
  RadioBtnMyProxy = MakeComponent<QRadioButton>(PanelProxy, "RadioBtnMyProxy");
  RadioBtnMyProxy->setText(QStr(ExampleProxy));
  RadioBtnOtherProxy = MakeComponent<QRadioButton>(PanelProxy, "RadioBtnOtherProxy");
  EditProxy = MakeComponent<QLineEdit>(PanelProxy, "EditProxy");

  PanelNoCache = MakeComponent<TPanel>(this, "PanelNoCache");
  LabelNoCache = MakeLabel(PanelNoCache, "LabelNoCache");
  QFont smaller = LabelNoCache->font();
  if (smaller.pointSizeF() > 0)
    smaller.setPointSizeF(smaller.pointSizeF() * 0.85);
  else if (smaller.pixelSize() > 0)
    smaller.setPixelSize(std::max(1, smaller.pixelSize() - 2));
  LabelNoCache->setFont(smaller);
  RadioBtnRepoNoCache = MakeComponent<QRadioButton>(PanelNoCache, "RadioBtnRepoNoCache");
  RadioBtnRepoNoCache->setChecked(true);
  EditDefaultRepoNoCache = MakeComponent<QLineEdit>(PanelNoCache, "EditDefaultRepoNoCache");
  EditDefaultRepoNoCache->setReadOnly(true);
  RadioBtnOtherNoCache = MakeComponent<QRadioButton>(PanelNoCache, "RadioBtnOtherNoCache");
  EditOtherNoCache = MakeComponent<QLineEdit>(PanelNoCache, "EditOtherNoCache");

  PanelGrafanaRepo = MakeComponent<TPanel>(this, "PanelGrafanaRepo");
  LabelGrafanaRepo = MakeLabel(PanelGrafanaRepo, "LabelGrafanaRepo");
  RadioBtnGrafanaRepoOss = MakeComponent<QRadioButton>(PanelGrafanaRepo, "RadioBtnGrafanaRepoOss");
  RadioBtnGrafanaRepoOss->setText(QStr(GrafanaOssRepository));
  RadioBtnGrafanaRepoOss->setChecked(true);
  RadioBtnGrafanaRepoEnterprise = MakeComponent<QRadioButton>(PanelGrafanaRepo, "RadioBtnGrafanaRepoEnterprise");
  RadioBtnGrafanaRepoEnterprise->setText(QStr(GrafanaEnterpriseRepository));
  RadioBtnOtherGrafanaRepo = MakeComponent<QRadioButton>(PanelGrafanaRepo, "RadioBtnOtherGrafanaRepo");
  EditGrafanaRepo = MakeComponent<QLineEdit>(PanelGrafanaRepo, "EditGrafanaRepo");

  InfoRepo = MakeComponent<TInfoImage>(this, "InfoRepo");
  InfoTevroVersion = MakeComponent<TInfoImage>(this, "InfoTevroVersion");
  InfoTevroVersion->hide();

  for (TPanel* panel : {PanelRepo, PanelProxy, PanelNoCache, PanelGrafanaRepo})
    panel->setGeometry(PanelLeft, 0, PanelWidth, 10);
  // The read-only fields only show what their captionless choice stands
  // for, and the choice's name says it: no stop of their own.
  EditDefaultRepo->setFocusPolicy(Qt::NoFocus);
  EditDefaultRepoNoCache->setFocusPolicy(Qt::NoFocus);
  Keyboard->SetTabOrder({InfoRepo,
                         RadioBtnRepo,
                         EditDefaultRepo,
                         RadioBtnOtherRepo,
                         EditRepo,
                         RadioBtnNone,
                         RadioBtnMyProxy,
                         RadioBtnOtherProxy,
                         EditProxy,
                         RadioBtnRepoNoCache,
                         EditDefaultRepoNoCache,
                         RadioBtnOtherNoCache,
                         EditOtherNoCache,
                         RadioBtnGrafanaRepoOss,
                         RadioBtnGrafanaRepoEnterprise,
                         RadioBtnOtherGrafanaRepo,
                         EditGrafanaRepo,
                         InfoTevroVersion,
                         BtnBack,
                         BtnNext});
  LinkFieldToChoice(EditRepo, RadioBtnOtherRepo);
  LinkFieldToChoice(EditProxy, RadioBtnOtherProxy);
  LinkFieldToChoice(EditOtherNoCache, RadioBtnOtherNoCache);
  LinkFieldToChoice(EditGrafanaRepo, RadioBtnOtherGrafanaRepo);
  LayoutPanels();
}

void TQuery::LayoutPanels() {
  const int width = PanelRepo->width();
  int bottom = PlaceLabel(LabelRepo, 0, width);
  bottom = PlaceRadioWithEdit(RadioBtnRepo, EditDefaultRepo, bottom, width, 0);
  bottom = PlaceRadioWithEdit(RadioBtnOtherRepo, EditRepo, bottom, width, EditGap);
  PanelRepo->setGeometry(PanelRepo->x(), RepoPanelTop, PanelRepo->width(), bottom);

  bottom = PlaceLabel(LabelProxy, 0, width);
  for (QRadioButton* radio : {RadioBtnNone, RadioBtnMyProxy}) {
    PlaceRadio(radio, 0, bottom, NaturalHeight(radio));
    bottom += radio->height();
  }
  bottom = PlaceRadioWithEdit(RadioBtnOtherProxy, EditProxy, bottom, width, EditGap);
  PanelProxy->setGeometry(PanelProxy->x(), PanelRepo->geometry().bottom() + 1 + PanelGap, PanelProxy->width(), bottom);

  bottom = PlaceLabel(LabelNoCache, 0, width);
  bottom = PlaceRadioWithEdit(RadioBtnRepoNoCache, EditDefaultRepoNoCache, bottom, width, 0);
  bottom = PlaceRadioWithEdit(RadioBtnOtherNoCache, EditOtherNoCache, bottom, width, EditGap);
  PanelNoCache->setGeometry(PanelNoCache->x(), PanelProxy->geometry().bottom() + 1 + PanelGap, PanelNoCache->width(),
                            bottom);

  bottom = PlaceLabel(LabelGrafanaRepo, 0, width);
  for (QRadioButton* radio : {RadioBtnGrafanaRepoOss, RadioBtnGrafanaRepoEnterprise}) {
    PlaceRadio(radio, 0, bottom, NaturalHeight(radio));
    bottom += radio->height();
  }
  bottom = PlaceRadioWithEdit(RadioBtnOtherGrafanaRepo, EditGrafanaRepo, bottom, width, EditGap);
  PanelGrafanaRepo->setGeometry(PanelGrafanaRepo->x(), PanelNoCache->geometry().bottom() + 1 + PanelGap,
                                PanelGrafanaRepo->width(), bottom);

  PlaceInfoImage(InfoRepo, PanelRepo);
  PlaceInfoImage(InfoTevroVersion, PanelRepo);
}

void TQuery::FormActivate() {
  TTevroLinuxInstallerQueryForm::FormActivate();
  EditDefaultRepo->setText(QStr(DefaultRepository));
  // Both read-only fields show the same default address; copying it keeps them equal.
  EditDefaultRepoNoCache->setText(EditDefaultRepo->text());
  // A read-only address longer than its field shows its beginning.
  EditDefaultRepo->setCursorPosition(0);
  EditDefaultRepoNoCache->setCursorPosition(0);
  // The texts are set on every activation, so a language changed on the welcome page shows up here
  // when the user returns.
  setWindowTitle(PageCaption(Gui("rscapquery")));
  SetLabel(LabelRepo, Common("rsrepo"));
  RadioBtnOtherRepo->setText(Gui("rsrepoother"));
  InfoRepo->SetHint(Common("rsinforepo"));
  SetLabel(LabelProxy, Gui("rsproxy"));
  RadioBtnNone->setText(Gui("rsproxynone"));
  RadioBtnOtherProxy->setText(Gui("rsproxyother"));
  SetLabel(LabelNoCache, Common("rsreponocache"));
  RadioBtnOtherNoCache->setText(Gui("rsrepoother"));
  SetLabel(LabelGrafanaRepo, Common("rsgrafanarepo"));
  RadioBtnOtherGrafanaRepo->setText(Gui("rsrepoother"));
  SetBackNextCaptions(this);
  Describe(PanelRepo, LabelRepo, InfoRepo);
  Describe(PanelProxy, LabelProxy);
  Describe(PanelNoCache, LabelNoCache);
  Describe(PanelGrafanaRepo, LabelGrafanaRepo);
  // These two choices have no caption of their own, so they are named after the question and the
  // address. The fields must already be filled at this point.
  NameChoice(RadioBtnRepo, LabelRepo, EditDefaultRepo->text());
  NameChoice(RadioBtnRepoNoCache, LabelNoCache, EditDefaultRepoNoCache->text());
  // Last, because the label heights depend on the texts set above.
  LayoutPanels();
}

// Passes on the raw state of all choices and fields, including fields whose choice is not
// selected; picking the values that count is left to StoreRepositoryAnswers. CorvaneData must
// exist here, as it is dereferenced without a test.
void TQuery::BtnNextClick() {
  TRepositoryAnswers a;
  a.DefaultRepoChecked = RadioBtnRepo->isChecked();
  a.DefaultRepoText = StdStr(EditDefaultRepo->text());
  a.OtherRepoText = StdStr(EditRepo->text());
  a.ProxyNoneChecked = RadioBtnNone->isChecked();
  a.ProxySampleChecked = RadioBtnMyProxy->isChecked();
  a.ProxySampleCaption = StdStr(RadioBtnMyProxy->text());
  a.OtherProxyText = StdStr(EditProxy->text());
  a.DefaultNoCacheChecked = RadioBtnRepoNoCache->isChecked();
  a.DefaultNoCacheText = StdStr(EditDefaultRepoNoCache->text());
  a.OtherNoCacheText = StdStr(EditOtherNoCache->text());
  a.GrafanaOssChecked = RadioBtnGrafanaRepoOss->isChecked();
  a.GrafanaOssCaption = StdStr(RadioBtnGrafanaRepoOss->text());
  a.GrafanaEnterpriseChecked = RadioBtnGrafanaRepoEnterprise->isChecked();
  a.GrafanaEnterpriseCaption = StdStr(RadioBtnGrafanaRepoEnterprise->text());
  a.OtherGrafanaText = StdStr(EditGrafanaRepo->text());
  StoreRepositoryAnswers(a, *CorvaneData);
  // The answers are stored before the page changes, so Query2 starts with them in CorvaneData.
  CarryButtonsForward(Query2, this);
}

void TQuery::BtnBackClick() { ShowInPlaceOf(Corvane, this); }

// Passes the closing on to the main window, whose closeEvent ends the program.
void TQuery::FormClose() { Corvane->close(); }
