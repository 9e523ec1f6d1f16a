/*
 * Runs the wizard's start-up and its first page, where language and setup type are chosen. The
 * constructor builds the widgets and calls FormCreate, which creates the language object, fills
 * the list, opens the log, creates the installation data and sets the texts, in that order. A
 * change in the list updates the language code, then Next's place, then the texts and the layout
 * that depends on them. Next stores the setup type in CorvaneData, runs the distribution dialog
 * and shows the first question page. Closing this window ends the program.
 */
#include "tevro_corvane_unit_language.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QSignalBlocker>

#include <algorithm>
#include <cctype>

#include "TevroLinuxInstaller_Accessibility.h"
#include "TevroLinuxInstaller_HostName.h"
#include "TevroLinuxInstaller_LanguageObject.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_Text.h"
#include "tevro_corvane_unit_distr.h"
#include "tevro_corvane_unit_query.h"
#include "tevro_corvane_unit_query4.h"
#include "tevrocorvane_Installation.h"
#include "tevrocorvane_QueryData.h"
#include "tvlog.h"
#include "tvprogramdir.h"
#include "tvuserdialogs.h"

// The two lists are read by the same index, and that index is also the item's place in the combo
// box: "Español" is item 2 and gives "es". A new language goes to the same place in both and needs
// a row in NextWidthTable.
const std::vector<std::string> LanguageNames = {"Deutsch", "English", "Español", "Français"};
const std::vector<std::string> LanguageCodes = {"de", "en", "es", "fr"};

namespace {

constexpr int ButtonBackLeft = 20;
constexpr int ButtonDistanceFromBottom = 50;
constexpr int SelLanguageGap = 45;
constexpr int CorvanePanelBottom = 390;  // 10 pixels above the buttons

struct NextWidthRow {
  const char* code;
  int width;
};
constexpr NextWidthRow NextWidthTable[] = {{"de", 63}, {"en", 51}, {"es", 80}, {"fr", 68}};

}  // namespace

// Leaves `width` untouched for an unknown code, so the caller keeps the value it had.
bool BtnNextWidthForLanguage(const std::string& code, int& width) {
  for (const NextWidthRow& row : NextWidthTable) {
    if (code == row.code) {
      width = row.width;
      return true;
    }
  }
  return false;
}

bool LanguageCodeForName(const std::string& name, std::string& code) {
  // Typed names count in any letter case: the list completes "fr" to
  // "français", which is French as well.
  const QString typed = QStr(name);
  for (std::size_t i = 0; i < LanguageNames.size(); ++i) {
    if (typed.compare(QStr(LanguageNames[i]), Qt::CaseInsensitive) == 0) {
      code = LanguageCodes[i];
      return true;
    }
  }
  return false;
}

TCorvane::TCorvane(QWidget* parent) : TTevroLinuxInstallerWelcomeForm(parent) {
  setObjectName(QStringLiteral("Corvane"));

  CorvanePanel = new TPanel(this);
  CorvanePanel->setObjectName(QStringLiteral("CorvanePanel"));
  CorvanePanel->setGeometry(PanelLeft, 170, PanelWidth, CorvanePanelBottom - 170);

  LabelSetup = new QLabel(CorvanePanel);
  LabelSetup->setObjectName(QStringLiteral("LabelSetup"));
  LabelSetup->setWordWrap(true);
  RadioBtnDefault = new QRadioButton(CorvanePanel);
  RadioBtnDefault->setObjectName(QStringLiteral("RadioBtnDefault"));
  RadioBtnDefault->setChecked(true);
  RadioBtnCustom = new QRadioButton(CorvanePanel);
  RadioBtnCustom->setObjectName(QStringLiteral("RadioBtnCustom"));
  LabelCarryOut = new QLabel(CorvanePanel);
  LabelCarryOut->setObjectName(QStringLiteral("LabelCarryOut"));
  LabelCarryOut->setWordWrap(true);

  // Connected before the list is filled, which is why FormCreate and SetDefaultLanguage block the
  // list's signals while they change it.
  connect(ComboBoxLanguages, &QComboBox::currentTextChanged, this, [this] { ComboBoxLanguagesChange(); });
  Keyboard->SetTabOrder({ComboBoxLanguages, RadioBtnDefault, RadioBtnCustom, BtnBack, BtnNext});
  // Stays last, since FormCreate sets texts on the labels and radio buttons made above and lays
  // them out.
  FormCreate();
}

TCorvane::~TCorvane() {
  // Closing the window takes the focus from the language list, which then
  // settles on the item its text completes to; that change must not reach
  // this page while it is taken apart.
  ComboBoxLanguages->disconnect(this);
}

void TCorvane::FormCreate() {
  TTevroLinuxInstallerWelcomeForm::FormCreate();
  CenterOnScreen(this);

  CreateLanguageObject();

  setWindowTitle(QStringLiteral("tevro-Corvane"));

  SetButtonCaption(BtnNext, ResourceText(WelcomeCatalogue, "rsnext"));
  SetButtonCaption(BtnBack, ResourceText(CommonCatalogue, "rsback"));
  BtnBack->move(ButtonBackLeft, BtnBack->y());
  // Mirrors Back's left margin on the right side, so Back must already be at its final x.
  BtnNext->move(width() - BtnBack->x() - BtnNext->width(), BtnNext->y());
  BtnBack->move(BtnBack->x(), height() - ButtonDistanceFromBottom);
  BtnNext->move(BtnNext->x(), BtnBack->y());

  {
    // The first item added to an empty combo box becomes current and signals a change; unblocked,
    // that would switch the language to "de" before the environment's language is looked up.
    const QSignalBlocker blocker(ComboBoxLanguages);
    for (const std::string& name : LanguageNames) ComboBoxLanguages->addItem(QStr(name));
  }
  FillLanguageSelection();

  if (!OpenProgramLog()) {
    // Another run of this user: the working directory is not the program's,
    // so the texts come from the program's own directory.
    LanguageObject->CommonLocaleDir = ProgramDirectory() + "/" + ProgramCommonLocaleDir;
    LanguageObject->LocaleDir = ProgramDirectory() + "/" + ProgramLocaleDir;
  }
  CreateInstallationData();

  SetTextsByResourceStrings();
}

void TCorvane::FormActivate() {
  TTevroLinuxInstallerWelcomeForm::FormActivate();
  // Only warns: the page stays usable with an invalid host name.
  if (!IsValidFQDN(GetFQDN())) ShowGuardedMessage(ResourceText(CommonCatalogue, "rsinvalidfqdnwarning"));
}

void TCorvane::SetTextsByResourceStrings() {
  TTevroLinuxInstallerWelcomeForm::SetTextsByResourceStrings();
  // Both catalogues are loaded before the lines below read from them; otherwise the page would
  // show the texts of the language before.
  if (LanguageObject != nullptr) {
    LanguageObject->LoadCatalogue(CommonCatalogue);
    LanguageObject->LoadCatalogue(GuiCatalogue);
  }
  // The welcome text carries "[]" where the product name belongs.
  LabelWelcome->setText(
      KeepProductNamesWhole(LabelWelcome->text().replace(QStringLiteral("[]"), QStringLiteral("tevro-server"))));
  LabelSetup->setText(QStr(ResourceText(CommonCatalogue, "rssetup")));
  RadioBtnDefault->setText(QStr(ResourceText(GuiCatalogue, "rsstandard")));
  RadioBtnCustom->setText(QStr(ResourceText(GuiCatalogue, "rscustom")));
  DescribeQuestion(WelcomePanel, LabelSelLanguage);
  DescribeQuestion(CorvanePanel, LabelSetup);
  LayoutPanels();
}

// Stacks the children from top to bottom, each placed from the bottom of the one before, because
// wrapped labels change height with the language. The lower panel reaches down to
// CorvanePanelBottom at least: starting at 170 with 180 pixels of content it becomes 390 - 170 =
// 220 high, and a carry-out label of 40 pixels sits at its foot, at 180. Content of 240 pixels
// makes the panel 240 high instead.
void TCorvane::LayoutPanels() {
  const int width = WelcomePanel->width();
  LabelWelcome->setGeometry(0, 0, width, LabelWelcome->heightForWidth(width));
  const int selTop = LabelWelcome->y() + LabelWelcome->height() + SelLanguageGap;
  LabelSelLanguage->setGeometry(0, selTop, width, LabelSelLanguage->heightForWidth(width));
  ComboBoxLanguages->move(ComboBoxLanguages->x(), LabelSelLanguage->y() + LabelSelLanguage->height());
  WelcomePanel->resize(width, ComboBoxLanguages->y() + ComboBoxLanguages->height());

  const int setupTop = WelcomePanel->y() + WelcomePanel->height();
  const int panelWidth = CorvanePanel->width();
  LabelSetup->setGeometry(0, 20, panelWidth, LabelSetup->heightForWidth(panelWidth));
  const int radioHeight = RadioBtnDefault->sizeHint().height();
  RadioBtnDefault->setGeometry(0, LabelSetup->y() + LabelSetup->height() + 4, panelWidth, radioHeight);
  RadioBtnCustom->setGeometry(0, RadioBtnDefault->y() + radioHeight, panelWidth, radioHeight);
  const int carryOutHeight = LabelCarryOut->heightForWidth(panelWidth);
  const int contentHeight = RadioBtnCustom->y() + radioHeight + 10 + carryOutHeight;
  const int panelHeight = std::max(contentHeight, CorvanePanelBottom - setupTop);
  CorvanePanel->setGeometry(CorvanePanel->x(), setupTop, panelWidth, panelHeight);
  LabelCarryOut->setGeometry(0, panelHeight - carryOutHeight, panelWidth, carryOutHeight);
}

void TCorvane::FillLanguageSelection() {
  // A half pixel goes to the even neighbour: a panel of 400 and a list of 203 give 98.5, hence 98.
  ComboBoxLanguages->move(RoundHalfToEven((WelcomePanel->width() - ComboBoxLanguages->width()) * 0.5),
                          ComboBoxLanguages->y());
  SetDefaultLanguage(LanguageCodes);
}

void TCorvane::SetDefaultLanguage(const std::vector<std::string>& languageCodes) {
  const std::string code = LanguageCodeFromEnvironment();
  if (LanguageObject != nullptr) LanguageObject->LanguageCode = code;
  const auto found = std::find(languageCodes.begin(), languageCodes.end(), code);
  if (found != languageCodes.end()) {
    // The texts are set later in FormCreate, so selecting the item must not trigger
    // ComboBoxLanguagesChange here.
    const QSignalBlocker blocker(ComboBoxLanguages);
    ComboBoxLanguages->setCurrentIndex(static_cast<int>(found - languageCodes.begin()));
  }
  SetBtnNextPosition(code);
}

void TCorvane::SetBtnNextPosition(const std::string& languageCode) {
  int width = 0;
  if (BtnNextWidthForLanguage(languageCode, width)) BtnNextWidth = width;
  // Places Next by the width reserved for the language, not by its present width: in a window 600
  // wide with Back at 20, "es" gives 600 - 20 - 80 = 500 and "en" gives 529.
  BtnNext->move(this->width() - BtnBack->x() - BtnNextWidth, BtnNext->y());
}

// Called from BtnNextClick, when the language is settled, because the measured caption differs
// between languages.
void TCorvane::GetBtnFinishWidth() {
  BtnFinish->setVisible(true);
  SetButtonCaption(BtnFinish, ResourceText(GuiCatalogue, "rsfinish"));
  BtnFinishWidth = BtnFinish->width();
  BtnFinish->setVisible(false);
}

void TCorvane::ComboBoxLanguagesChange() {
  if (LanguageObject == nullptr) return;
  std::string code;
  // Text that names no language, such as a half-typed one, keeps the code set before; the texts
  // are then set again in that language.
  if (LanguageCodeForName(StdStr(ComboBoxLanguages->currentText()), code)) LanguageObject->LanguageCode = code;
  SetBtnNextPosition(LanguageObject->LanguageCode);
  SetTextsByResourceStrings();
}

void TCorvane::BtnNextClick() {
  if (CorvaneData != nullptr) {
    CorvaneData->CustomSetup = RadioBtnCustom->isChecked();
    // Runs on each Next with Standard chosen, so it also covers a user who comes back and changes
    // from Custom to Standard.
    if (!CorvaneData->CustomSetup) CorvaneData->SetCustomOnlyDefaults();
  }
  if (Distribution != nullptr) RunGuarded([] { Distribution->exec(); });
  GetBtnFinishWidth();
  // A dialog left without accepting keeps the user on this page.
  if (Distribution == nullptr || !Distribution->Accepted) return;
  TTevroLinuxInstallerQueryForm* next = nullptr;
  // Custom setup starts at Query; the standard setup passes over it and starts at Query4.
  if (CorvaneData != nullptr && CorvaneData->CustomSetup) {
    next = Query;
  } else {
    next = Query4;
  }
  if (next == nullptr) return;
  ShowInPlaceOf(next, this);
  // The next page takes over both button positions, so the buttons don't jump between pages.
  next->BtnBack->move(BtnBack->pos());
  next->BtnNext->move(BtnNext->pos());
}

void TCorvane::closeEvent(QCloseEvent* event) {
  event->accept();
  // Asks the event loop in WizardMain to end, after which the pages are deleted there.
  QCoreApplication::quit();
}
