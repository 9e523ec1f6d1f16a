/*
 * Shows the collected answers for a last look, saves them to a file on request and starts the
 * installation's final steps. Activation rebuilds the text from CorvaneData, so changes made on
 * earlier pages appear. Finish disables the page and runs the checks: if all pass, control goes
 * straight to StartAuthentication, otherwise the preflight dialog opens and its accepted or
 * rejected signal decides between going on and enabling the page again. StartAuthentication shows
 * the password page, or skips the question when the wizard runs as root.
 */
#include "tevro_corvane_unit_overview.h"

#include <QApplication>
#include <QCloseEvent>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "TevroLinuxInstaller_Accessibility.h"
#include "TevroLinuxInstaller_LanguageObject.h"
#include "tevro_corvane_QueryPageHelpers.h"
#include "tevro_corvane_pages.h"
#include "tevro_corvane_unit_password.h"
#include "tevro_corvane_unit_preflight.h"
#include "tevro_corvane_unit_query6.h"
#include "tevro_corvane_unit_wait.h"
#include "tevrocorvane_AnswersFile.h"
#include "tevrocorvane_PageLogic.h"
#include "tevrocorvane_Preflight.h"
#include "tevrocorvane_QueryData.h"
#include "tvuserdialogs.h"

using namespace querypage;

namespace {
constexpr int MemoLeft = 143;
constexpr int MemoTop = 32;
constexpr int MemoWidth = 440;
constexpr int MemoHeight = 336;
constexpr int PanelFinishGap = 20;
constexpr int PanelFinishWidth = 400;
constexpr int SaveAnswersGap = 10;  // between the button and the text box

/// `caption` on two lines, broken at the blank nearest its middle; unchanged
/// without a blank.
QString OnTwoLines(const QString& caption) {
  int best = -1;
  // The strict comparison lets the first of two equally near blanks win: "a b c" has its middle at
  // 2 and blanks at 1 and 3, and breaks after "a". "Save answers…" has 13 characters and breaks at
  // its only blank, index 4.
  for (int i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char(' ') &&
        (best < 0 || std::abs(i - caption.size() / 2) < std::abs(best - caption.size() / 2)))
      best = i;
  }
  if (best < 0) return caption;
  QString broken = caption;
  broken[best] = QLatin1Char('\n');
  return broken;
}

// An empty HOME counts as unset; then the user database is asked, and "/" is the last resort, so
// the result is never empty.
std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}
}  // namespace

// The effective user id counts, and it is read once, when the page is built.
TOverview::TOverview(QWidget* parent) : TTevroLinuxInstallerBaseForm(parent), RunsAsRoot(geteuid() == 0) {
  setObjectName(QStringLiteral("Overview"));
  // Finish takes the place of the base form's Next here, which is also why BtnNextClick does
  // nothing.
  BtnNext->hide();
  BtnBack = MakeComponent<QPushButton>(this, "BtnBack");
  BtnFinish = MakeComponent<QPushButton>(this, "BtnFinish");
  BtnSaveAnswers = MakeComponent<QPushButton>(this, "BtnSaveAnswers");
  MemoOverview = MakeComponent<QPlainTextEdit>(this, "MemoOverview");
  MemoOverview->setReadOnly(true);
  MemoOverview->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  MemoOverview->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  MemoOverview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  MemoOverview->setGeometry(MemoLeft, MemoTop, MemoWidth, MemoHeight);
  // Read with the keyboard too (a screen reader follows the cursor); Tab
  // leaves it.
  MemoOverview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  MemoOverview->setTabChangesFocus(true);
  PanelFinish = MakeComponent<TPanel>(this, "PanelFinish");
  LabelFinish = MakeLabel(PanelFinish, "LabelFinish");
  PanelFinish->setGeometry(PanelLeft, MemoTop + MemoHeight + PanelFinishGap, PanelFinishWidth, 10);
  connect(BtnBack, &QPushButton::clicked, this, [this] { BtnBackClick(); });
  connect(BtnFinish, &QPushButton::clicked, this, [this] { BtnFinishClick(); });
  connect(BtnSaveAnswers, &QPushButton::clicked, this, [this] { BtnSaveAnswersClick(); });
  Keyboard->ReturnButton = BtnFinish;
  Keyboard->EscapeButton = BtnBack;
  Keyboard->SetTabOrder({MemoOverview, BtnSaveAnswers, BtnBack, BtnFinish});
  PreflightDialog = std::make_unique<TPreflightDialog>();
  // The page is still disabled from BtnFinishClick when the user chooses to install anyway, and
  // stays so; only a rejected dialog enables it again.
  connect(PreflightDialog.get(), &QDialog::accepted, this, [this] { StartAuthentication(); });
  connect(PreflightDialog.get(), &QDialog::rejected, this, [this] {
    setEnabled(true);
    activateWindow();
  });
}

TOverview::~TOverview() = default;

void TOverview::FormActivate() {
  TTevroLinuxInstallerBaseForm::FormActivate();
  if (LanguageObject != nullptr) {
    LanguageObject->LoadCatalogue(CommonCatalogue);
  }
  MemoOverview->move(MemoLeft, MemoOverview->y());
  PanelFinish->resize(PanelFinishWidth, PanelFinish->height());

  // The text box never keeps lines of an earlier activation.
  QStringList lines;
  if (CorvaneData != nullptr) {
    for (const std::string& line : OverviewLines(*CorvaneData)) lines << QStr(line);
  }
  MemoOverview->setPlainText(lines.join(QLatin1Char('\n')));

  setWindowTitle(Common("rsoverview"));
  SetLabel(LabelFinish, RunsAsRoot ? Gui("rsstartinstallation") + QLatin1Char('\n') + Gui("rsrootnopassword")
                                   : Gui("rsstartinstallation"));
  const int labelBottom = PlaceLabel(LabelFinish, 0, PanelFinish->width());
  // QRect's bottom() is the last row inside the box, hence the + 1: a box at 32 with 336 rows ends
  // at 367, and the panel starts at 367 + 1 + 20 = 388.
  PanelFinish->setGeometry(PanelFinish->x(), MemoOverview->geometry().bottom() + 1 + PanelFinishGap,
                           PanelFinish->width(), labelBottom);
  SetButtonCaption(BtnBack, Common("rsback"));
  SetButtonCaption(BtnFinish, Gui("rsfinish"));
  PlaceSaveAnswers();
  MemoOverview->setAccessibleName(SpokenText(windowTitle()));
  MemoOverview->setAccessibleDescription(SpokenText(LabelFinish->text()));
}

void TOverview::PlaceSaveAnswers() {
  const QString caption = Gui("rssaveanswers");
  const int left = BtnBack->x();
  // The button has to fit left of the text box: with Back at 20 there are 143 - 10 - 20 = 113
  // pixels, and a wider caption is put on two lines.
  const int room = MemoLeft - SaveAnswersGap - left;
  const QString shown = ButtonWidthForCaption(BtnSaveAnswers, caption) > room ? OnTwoLines(caption) : caption;
  BtnSaveAnswers->setText(shown);
  // After a break the widest line sets the width.
  int width = 0;
  for (const QString& line : shown.split(QLatin1Char('\n')))
    width = std::max(width, ButtonWidthForCaption(BtnSaveAnswers, line));
  const int height = BtnSaveAnswers->sizeHint().height();
  // The button's foot lines up with the text box's, at 368.
  BtnSaveAnswers->setGeometry(left, MemoTop + MemoHeight - height, width, height);
  // Uses the caption without the line break, so a screen reader speaks it as one phrase.
  BtnSaveAnswers->setAccessibleName(SpokenText(caption));
}

void TOverview::BtnSaveAnswersClick() {
  if (CorvaneData == nullptr) return;
  const std::string path =
      UserDialogs().AskSaveFileName(StdStr(Gui("rssaveanswerstitle")), HomeDirectory() + "/tevro-answers.conf");
  // An empty path means that no file was chosen, so nothing is written or reported.
  if (path.empty()) return;
  const std::string language = LanguageObject != nullptr ? LanguageObject->LanguageCode : std::string();
  // Without a password page sudo is assumed; otherwise the choice made there is saved.
  const bool useSudo = Password == nullptr || Password->RadioBtnSudo->isChecked();
  std::string error;
  if (SaveAnswersFile(path, *CorvaneData, language, useSudo, error)) {
    UserDialogs().ShowMessage(FillPlaceholders(StdStr(Gui("rsanswerssaved")), {path}));
  } else {
    UserDialogs().ShowMessage(FillPlaceholders(StdStr(Gui("rsanswersnotsaved")), {error}));
  }
}

void TOverview::BtnNextClick() {}

void TOverview::BtnBackClick() { ShowInPlaceOf(Query6, this); }

void TOverview::BtnFinishClick() {
  // Keeps a second click on Finish from starting another round while the checks run.
  setEnabled(false);
  // False means that the preflight dialog is open and its signals carry on from here.
  if (!CheckBeforeInstallation()) return;
  StartAuthentication();
}

void TOverview::StartAuthentication() {
  if (RunsAsRoot)
    Password->StartAsRoot();
  else
    Password->show();
}

// Returns true when the installation may go on at once, which includes the case without data,
// where there is nothing to check.
bool TOverview::CheckBeforeInstallation() {
  if (CorvaneData == nullptr) return true;
  const TPreflightRequest request = PreflightRequestFor(PreflightLimits, *CorvaneData, WizardInstallationSettings);
  std::vector<TPreflightResult> results;
  {
    // As during the run: the windows stay painted, input is dropped and
    // the pages are not closed meanwhile.
    const TCloseRefusal refusal;
    TWaitProgress responsive(nullptr, nullptr);
    // Qt keeps override cursors on a stack, so this call needs the matching restore below.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    results = RunPreflightChecks(request, responsive);
    QApplication::restoreOverrideCursor();
  }
  // Holds the lines of the latest round only, and they are filled even when every check passed.
  LastPreflightLines.clear();
  for (const TPreflightLine& line : PreflightLines(results))
    LastPreflightLines.push_back(line.Check + ": " + line.Result + ", " + line.Reason);
  if (AllPreflightChecksPassed(results)) return true;
  PreflightDialog->ShowLines(PreflightLines(results));
  CenterOverForm(PreflightDialog.get(), this);
  // Opened after the block above has ended, since input is dropped while its objects live. The
  // call returns at once, without waiting for the user's choice.
  PreflightDialog->open();
  return false;
}

// Hands the close on to Query6, the page that Back leads to.
void TOverview::FormClose() { Query6->close(); }

void TOverview::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}
