// The welcome page, the distribution dialog and the page frame, driven as a
// user would: start language, language switching, the host-name warning,
// Back / Next / edits in the distribution dialog, the unsupported exit (in a
// child process), the frame's geometry and the missing-picture log line.
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "DistributionInfo.h"
#include "TevroLinuxInstaller_LanguageObject.h"
#include "TevroLinuxInstaller_QtDialogs.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "support/PageTestSupport.h"
#include "tevro_corvane_unit_distr.h"
#include "tevro_corvane_unit_language.h"
#include "tevro_corvane_unit_query.h"
#include "tevro_corvane_unit_query4.h"
#include "tevro_corvane_unit_wait.h"
#include "tevrocorvane_Installation.h"
#include "tevrocorvane_QueryData.h"
#include "tvlog.h"
#include "tvuserdialogs.h"

namespace {

// Runs `action` once the distribution dialog is up and active as the modal
// window (the welcome page's Next blocks in its event loop until then). The
// actions only record what they see and click; should the dialog still be
// open two seconds later, it is closed so that a failing test cannot hang.
// Polls of a finished test stop (their actions refer to its locals).
int PollGeneration = 0;
// Number of times an action has been run on the open dialog. The two-second closer keeps the
// number of its own opening and compares it with this one, so a closer left over from an earlier
// opening does not shut a later one in the same test.
int OpeningCount = 0;

// One poll; each retry schedules a copy of itself carrying the count, so
// nothing outlives the last poll.
struct DistributionPoll {
  // Copied with the poll on each retry. What it captures by reference must stay alive until the
  // click that opens the dialog has returned.
  std::function<void()> action;
  // The value of PollGeneration when the poll was scheduled; once the two differ, the poll does
  // nothing more.
  int generation = 0;
  // Failed polls so far. With 10 ms between them, the limit of 500 gives the dialog about five
  // seconds to appear.
  int tries = 0;

  void operator()() {
    if (generation != PollGeneration) return;
    // Being visible is not enough. The dialog must also be active and the top modal window, so the
    // action does not run while a message box stands in front of it.
    if (Distribution != nullptr && Distribution->isVisible() && Distribution->isActiveWindow() &&
        QApplication::activeModalWidget() == Distribution) {
      // The number is taken before the action runs and captured by value, so the closer below
      // still knows its own opening when the count has moved on.
      const int opening = ++OpeningCount;
      action();
      const int shownGeneration = generation;
      // Started after the action returns, so a slow action, such as a visit to another window, is
      // not cut short. Example: a test opens the dialog twice; the closer of opening 1 finds the
      // count at 2 and leaves the second opening alone.
      QTimer::singleShot(2000, [shownGeneration, opening] {
        if (shownGeneration == PollGeneration && opening == OpeningCount && Distribution != nullptr &&
            Distribution->isVisible())
          Distribution->hide();
      });
    } else if (++tries < 500) {
      // The copy is made after the count was raised, so the next poll goes on counting from there.
      QTimer::singleShot(10, *this);
    } else if (Distribution != nullptr) {
      // Giving up hides the dialog, which lets a blocked click on Next return. The action has not
      // run then, so the test fails on the values it expected to be recorded.
      Distribution->hide();
    }
  }
};

// Call this before the click that opens the dialog. That click does not return until the dialog is
// gone, so the poll has to be waiting already and runs from the dialog's event loop.
void WhenDistributionShown(std::function<void()> action) {
  QTimer::singleShot(0, DistributionPoll{std::move(action), PollGeneration});
}

// The text is looked up at the moment of the call, so a test that switches the language has to
// call this after the switch to get the matching expectation.
QString Text(std::string_view catalogue, std::string_view id) { return QStr(ResourceText(catalogue, id)); }
/// A shown text without the word joiners that keep product names whole.
QString WithoutJoiners(QString text) { return text.remove(QChar(0x2060)); }

// The user goes to another program (a window that is none of this program's
// widgets takes the activation) and comes back to `window`.
bool VisitAnotherProgramAndReturnTo(QWidget* window) {
  QWindow outside;
  outside.resize(80, 60);
  outside.show();
  outside.requestActivate();
  const bool left =
      WaitFor([&] { return QGuiApplication::focusWindow() == &outside; }) && QApplication::activeWindow() == nullptr;
  window->activateWindow();
  const bool back = WaitFor([window] { return window->isActiveWindow(); });
  outside.hide();
  return left && back;
}

// Message boxes that are real QMessageBoxes, counted and closed by a timer
// as a user would close them.
class TClosingQtDialogs : public TQtUserDialogs {
public:
  // Counts each request, even those beyond the limit that show no box, so that a test comparing
  // Count still notices the surplus.
  void ShowMessage(const std::string& text) override {
    // A box that keeps coming back must fail the test, not hang it.
    if (++Count > 5) return;
    // The timer has to be started before the box is shown, because the call below blocks until the
    // box is closed. If another kind of widget is modal when it fires, the cast gives null and
    // nothing is closed.
    QTimer::singleShot(100, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
    TQtUserDialogs::ShowMessage(text);
  }
  int Count = 0;
};

}  // namespace

// Qt Test finds the tests through the private slots. A slot ending in _data supplies the rows for
// the slot of the same name, and cleanup() runs after each row, so every row starts without an
// environment and builds its own if it needs pages.
class TestPagesWelcome : public QObject {
  Q_OBJECT

private slots:
  void cleanup();

  void startLanguage_data();
  void startLanguage();
  void startUpCreatesLogVersionAndData();
  void missingVersionFileIsLoggedWithEmptyParts();
  void versionLine_data();
  void versionLine();
  void switchingLanguageRetranslatesAndReachesNextPage();
  void nextCarriesButtonsToTheFirstQueryPage_data();
  void nextCarriesButtonsToTheFirstQueryPage();
  void distributionBackStaysOnWelcomePage();
  void distributionEditCorrectsDetection();
  void splitDistributionText_data();
  void splitDistributionText();
  void unsupportedDistributionEndsProgram_data();
  void unsupportedDistributionEndsProgram();
  void hostNameWarningOncePerActivation();
  void pageChromeGeometry();
  void infoIconShowsHintOnClickAndHover();
  void missingPicturesAreLogged();
  void roundHalfToEven_data();
  void roundHalfToEven();
  void windowOperations();
  void closeRequestsRefusedWhileInstalling();
  void closingMainWindowEndsEventLoop();
  void typedLanguageNameSwitchesAtOnce_data();
  void typedLanguageNameSwitchesAtOnce();
  void toolkitTextsFollowTheLanguage();
  void desktopFontIsLimitedToThePageDesign_data();
  void desktopFontIsLimitedToThePageDesign();

private:
  std::unique_ptr<TPageTestEnvironment> env_;
  // Built on first use, so tests of plain functions such as versionLine() or roundHalfToEven()
  // create no pages. Language, distribution, host name and program tree have to be set on it
  // before CreatePages(), which reads them.
  TPageTestEnvironment& Env() {
    if (!env_) env_ = std::make_unique<TPageTestEnvironment>();
    return *env_;
  }
};

void TestPagesWelcome::cleanup() {
  // Raised before the environment goes, so that a poll or closer still pending finds a foreign
  // generation and leaves the dialog and the ended test's locals alone.
  ++PollGeneration;
  env_.reset();
  // A window still visible here would take the activation from the next test's pages.
  QCOMPARE(VisibleTopLevels().size(), std::size_t(0));
}

// --- start language and the Next button ----------------------------------------

void TestPagesWelcome::startLanguage_data() {
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QString>("code");
  QTest::addColumn<QString>("listText");
  QTest::addColumn<int>("nextLeft");
  QTest::addColumn<int>("dialogNextLeft");
  QTest::newRow("German") << "de_DE.UTF-8"
                          << "de"
                          << "Deutsch" << 592 << 262;
  QTest::newRow("English") << "en_GB.UTF-8"
                           << "en"
                           << "English" << 604 << 274;
  QTest::newRow("Spanish") << "es_ES.UTF-8"
                           << "es"
                           << "Español" << 575 << 245;
  QTest::newRow("French") << "fr_FR.UTF-8"
                          << "fr"
                          << "Français" << 587 << 257;
  QTest::newRow("other language") << "pt_BR.UTF-8"
                                  << "en"
                                  << "English" << 604 << 274;
  QTest::newRow("C locale") << "C"
                            << "en"
                            << "English" << 604 << 274;
  QTest::newRow("unset") << ""
                         << "en"
                         << "English" << 604 << 274;
  QTest::newRow("capital letters") << "DE_de"
                                   << "en"
                                   << "English" << 604 << 274;
}

void TestPagesWelcome::startLanguage() {
  QFETCH(QString, lang);
  QFETCH(QString, code);
  QFETCH(QString, listText);
  QFETCH(int, nextLeft);
  QFETCH(int, dialogNextLeft);
  // Must precede CreatePages(), since the start language is chosen while the pages are created.
  Env().SetLanguageEnvironment(lang);
  Env().CreatePages();

  QCOMPARE(QString::fromStdString(LanguageObject->LanguageCode), code);
  QCOMPARE(Corvane->ComboBoxLanguages->currentText(), listText);
  QCOMPARE(Corvane->BtnNext->pos(), QPoint(nextLeft, 400));
  QVERIFY(!Corvane->BtnBack->isVisible());
  QVERIFY(!Corvane->BtnBack->isEnabled());
  // The button follows its caption and stays inside the page.
  QVERIFY(Corvane->BtnNext->width() < 80 + 12);
  // With the English position of 604 and a page 675 wide, the button may be at most 71 pixels
  // wide.
  QVERIFY(Corvane->BtnNext->x() + Corvane->BtnNext->width() <= Corvane->width());

  // A value no real position has here, so a dialog that did not open fails the comparisons below.
  int seenDialogLeft = -1;
  int seenBackLeft = -1;
  // The action leaves with Back, so the welcome page stays and the unsupported-distribution exit
  // is not touched.
  WhenDistributionShown([&] {
    seenDialogLeft = Distribution->BtnNext->x();
    seenBackLeft = Distribution->BtnBack->x();
    ClickButton(Distribution->BtnBack);
  });
  ClickButton(Corvane->BtnNext);
  QCOMPARE(seenDialogLeft, dialogNextLeft);
  QCOMPARE(seenBackLeft, 20);
}

// --- start-up -----------------------------------------------------------------

void TestPagesWelcome::startUpCreatesLogVersionAndData() {
  Env().CreatePages();
  QCOMPARE(Corvane->windowTitle(), QStringLiteral("tevro-Corvane"));
  QCOMPARE(Corvane->size(), QSize(675, 450));
  QVERIFY(CorvaneData != nullptr);
  // Name and release come from the environment's preset distribution, as this test sets none
  // itself.
  QCOMPARE(CorvaneData->DistrInfo->DistributionName, std::string("Ubuntu"));
  QCOMPARE(CorvaneData->DistrInfo->DistributionRelease, std::string("22.04"));
  QVERIFY(LogInfo != nullptr);
  QCOMPARE(QDir::currentPath(), QDir(QStringLiteral(TEVRO_STAGE_DIR "/bin")).canonicalPath());
  QCOMPARE(LanguageObject->LocaleDir, std::string(ProgramLocaleDir));
  QCOMPARE(LanguageObject->CommonLocaleDir, std::string(ProgramCommonLocaleDir));

  const std::string log = Env().LogText();
  // The main version comes from the build, followed by a hyphen and the subversion.
  const std::string versionLine = "tevro-Corvane version: " + std::string(TEVRO_PROJECT_VERSION) + "-1";
  QVERIFY2(log.find(versionLine) != std::string::npos, log.c_str());
  // The distribution is detected after the version line.
  QVERIFY(log.find(versionLine) < log.rfind("Ubuntu"));

  // The welcome texts are set, with the product in place of "[]".
  QVERIFY(!Corvane->LabelWelcome->text().contains(QStringLiteral("[]")));
  // The joiners sit inside the product name, so a plain search for it would fail without removing
  // them.
  QVERIFY(WithoutJoiners(Corvane->LabelWelcome->text()).contains(QStringLiteral("tevro-server")));
  QCOMPARE(Corvane->RadioBtnDefault->text(), Text(GuiCatalogue, "rsstandard"));
  QVERIFY(Corvane->RadioBtnDefault->isChecked());
  QCOMPARE(Corvane->LabelCarryOut->text(), Text(WelcomeCatalogue, "rscarryout"));
  QCOMPARE(Corvane->BtnNext->text(), Text(WelcomeCatalogue, "rsnext"));
}

// Shows that a missing version file is logged but does not stop start-up: both parts stay empty
// and just the hyphen between them remains.
void TestPagesWelcome::missingVersionFileIsLoggedWithEmptyParts() {
  // The program tree has to be in place before the pages are created, because the version line is
  // written during creation.
  Env().MakeProgramTree(true, false);
  Env().CreatePages();
  QVERIFY(CorvaneData != nullptr);  // creation went on after the missing file
  const std::string log = Env().LogText();
  QVERIFY2(log.find("] tevro-Corvane version: -\n") != std::string::npos ||
               log.find("tevro-Corvane version: -") != std::string::npos,
           log.c_str());
  QVERIFY(log.find("[3]") != std::string::npos);
  QVERIFY(log.find("version.txt") != std::string::npos);
}

// Rules for the two entries: the value is what follows the first colon, blanks around it are
// dropped, the first entry of a name wins, and a missing entry leaves its side of the hyphen
// empty.
void TestPagesWelcome::versionLine_data() {
  QTest::addColumn<QStringList>("lines");
  QTest::addColumn<QString>("expected");
  QTest::newRow("plain") << QStringList{"Mainversion:4.3.1", "Subversion:1"} << "tevro-Corvane version: 4.3.1-1";
  // Files with CR LF line ends leave a CR at the end of each line; it must not reach the log. A
  // tab after the colon goes as well.
  QTest::newRow("blanks and CR trimmed") << QStringList{"Mainversion:  4.3.1 \r", "Subversion:\t7\r"}
                                         << "tevro-Corvane version: 4.3.1-7";
  // Split at the first colon, "Mainversion:4.3:beta" gives the value "4.3:beta"; splitting at the
  // last one would lose "4.3".
  QTest::newRow("first colon separates") << QStringList{"Mainversion:4.3:beta", "Subversion:2"}
                                         << "tevro-Corvane version: 4.3:beta-2";
  QTest::newRow("main missing") << QStringList{"Subversion:3"} << "tevro-Corvane version: -3";
  // Lines with another name or with no colon at all are passed over without an error.
  QTest::newRow("both missing") << QStringList{"Other:1", "no colon"} << "tevro-Corvane version: -";
  QTest::newRow("empty file") << QStringList{} << "tevro-Corvane version: -";
  QTest::newRow("first of two") << QStringList{"Mainversion:1", "Mainversion:2", "Subversion:0"}
                                << "tevro-Corvane version: 1-0";
}

// VersionLogLine() takes the lines themselves, so neither a file nor a page is needed here.
void TestPagesWelcome::versionLine() {
  QFETCH(QStringList, lines);
  QFETCH(QString, expected);
  std::vector<std::string> input;
  for (const QString& line : lines) input.push_back(line.toStdString());
  QCOMPARE(QString::fromStdString(VersionLogLine(input)), expected);
}

// --- language switching -----------------------------------------------------------

void TestPagesWelcome::switchingLanguageRetranslatesAndReachesNextPage() {
  Env().CreatePages();
  const QString englishWelcome = Corvane->LabelWelcome->text();
  // Choosing by index sends the change at once; the checks below need no event loop in between.
  Corvane->ComboBoxLanguages->setCurrentIndex(2);  // Español
  QCOMPARE(QString::fromStdString(LanguageObject->LanguageCode), QStringLiteral("es"));
  QCOMPARE(Corvane->BtnNextWidth, 80);
  // The position follows from the width: 675 for the page, less 80 for the button and 20 for the
  // margin, gives 575.
  QCOMPARE(Corvane->BtnNext->pos(), QPoint(575, 400));
  QString expectedWelcome = Text(WelcomeCatalogue, "rswelcome");
  // The expectation gets the same replacement as the page. It holds the plain product name, so the
  // joiners are removed from the shown text before comparing.
  expectedWelcome.replace(QStringLiteral("[]"), QStringLiteral("tevro-server"));
  QCOMPARE(WithoutJoiners(Corvane->LabelWelcome->text()), expectedWelcome);
  QCOMPARE(Corvane->LabelSetup->text(), Text(CommonCatalogue, "rssetup"));
  QVERIFY(Corvane->LabelWelcome->text() != englishWelcome);  // the Spanish catalogue was loaded

  // Typing a name selects the language as well; other text changes nothing.
  Corvane->ComboBoxLanguages->setEditText(QStringLiteral("Fran"));
  // "Fran" is just the beginning of a name. Set through setEditText() it is not completed, so
  // Spanish stays.
  QCOMPARE(QString::fromStdString(LanguageObject->LanguageCode), QStringLiteral("es"));
  Corvane->ComboBoxLanguages->setEditText(QStringLiteral("Français"));
  QCOMPARE(QString::fromStdString(LanguageObject->LanguageCode), QStringLiteral("fr"));
  QCOMPARE(Corvane->BtnNext->x(), 587);
  // Back to Spanish, because the checks of the dialog and of the next page expect the Spanish
  // texts and the position 575.
  Corvane->ComboBoxLanguages->setCurrentIndex(2);

  // The next page shows the new language when it is activated.
  QString dialogTitle;
  QString dialogNext;
  // The texts are recorded while the dialog is open and compared after it has closed. A failing
  // QCOMPARE in here would leave the lambda before the click and keep the dialog open.
  WhenDistributionShown([&] {
    dialogTitle = Distribution->windowTitle();
    dialogNext = Distribution->BtnNext->text();
    ClickButton(Distribution->BtnNext);
  });
  ClickButton(Corvane->BtnNext);
  QCOMPARE(dialogTitle, Text(GuiCatalogue, "rscapdistr"));
  QCOMPARE(dialogNext, Text(CommonCatalogue, "rsnext"));
  QVERIFY(WaitFor([] { return Query4->isVisible() && Query4->isActiveWindow(); }));
  // The page takes over the new language on activation, which may come after it is already
  // visible, hence a wait instead of a direct comparison.
  QVERIFY(WaitFor([] { return Query4->BtnNext->text() == Text(CommonCatalogue, "rsnext"); }));
  QCOMPARE(Query4->BtnNext->pos(), QPoint(575, 400));
  // The English caption is excluded explicitly: the comparison above would also pass if both sides
  // had stayed English.
  QVERIFY(Query4->BtnNext->text() != QStringLiteral(" Next "));
}

// --- Next and the distribution dialog -------------------------------------------

void TestPagesWelcome::nextCarriesButtonsToTheFirstQueryPage_data() {
  QTest::addColumn<bool>("custom");
  QTest::newRow("standard setup goes to Query4") << false;
  QTest::newRow("custom setup goes to Query") << true;
}

void TestPagesWelcome::nextCarriesButtonsToTheFirstQueryPage() {
  QFETCH(bool, custom);
  Env().CreatePages();
  Corvane->move(40, 30);
  if (custom) ClickButton(Corvane->RadioBtnCustom);
  WhenDistributionShown([] { ClickButton(Distribution->BtnNext); });
  ClickButton(Corvane->BtnNext);

  TTevroLinuxInstallerQueryForm* next =
      custom ? static_cast<TTevroLinuxInstallerQueryForm*>(Query) : static_cast<TTevroLinuxInstallerQueryForm*>(Query4);
  QVERIFY(Distribution->Accepted);
  QCOMPARE(CorvaneData->CustomSetup, custom);
  QVERIFY(next->isVisible());
  QVERIFY(!Corvane->isVisible());
  QCOMPARE(next->pos(), Corvane->pos());
  QCOMPARE(next->size(), QSize(675, 450));
  QCOMPARE(next->BtnBack->pos(), Corvane->BtnBack->pos());
  QCOMPARE(next->BtnNext->pos(), Corvane->BtnNext->pos());
  // Finish was measured with its caption.
  QVERIFY(Corvane->BtnFinishWidth > 0);
  QVERIFY(!Corvane->BtnFinish->isVisible());
}

void TestPagesWelcome::distributionBackStaysOnWelcomePage() {
  Env().CreatePages();
  // The second round shows that Back leaves everything ready for another try: the dialog opens
  // again with the same text and size.
  for (int round = 0; round < 2; ++round) {
    bool shown = false;
    QString field;
    QSize size;
    WhenDistributionShown([&] {
      shown = true;
      field = Distribution->EditDistr->text();
      size = Distribution->size();
      ClickButton(Distribution->BtnBack);
    });
    ClickButton(Corvane->BtnNext);
    QVERIFY(shown);
    QCOMPARE(field, QStringLiteral("Ubuntu 22.04"));
    QCOMPARE(size, QSize(345, 240));
    QVERIFY(Distribution->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(Distribution->isModal());
    QVERIFY(!Distribution->Accepted);
    QVERIFY(Corvane->isVisible());
    QVERIFY(!Query4->isVisible());
  }
  // The window's close button leaves Accepted as it was: after a Next, a
  // close lets the welcome page go on.
  Distribution->Accepted = true;
  // close() goes the way of the window's close button and passes by the handlers of Back and Next.
  WhenDistributionShown([] { Distribution->close(); });
  ClickButton(Corvane->BtnNext);
  QVERIFY(Distribution->Accepted);
  QVERIFY(Query4->isVisible());
}

void TestPagesWelcome::distributionEditCorrectsDetection() {
  Env().SetDistribution(QStringLiteral("Ubuntu"), QStringLiteral("22.04.3"));
  Env().CreatePages();
  // Detection compares the full release: "22.04.3" is not "22.04", so this Ubuntu counts as Other
  // until the user corrects it.
  QCOMPARE(CorvaneData->DistrInfo->SupportedDistribution, TSupportedDistribution::Other);
  QString detected;
  QString afterOtherProgram;
  bool visited = false;
  // The action records its results instead of checking them: a failing check would leave just the
  // lambda, and the dialog would stay open with the test blocked in the click below.
  WhenDistributionShown([&] {
    detected = Distribution->EditDistr->text();
    // With the whole text selected, the first key replaces it; otherwise the typed text would be
    // added to "Ubuntu 22.04.3".
    Distribution->EditDistr->selectAll();
    QTest::keyClicks(Distribution->EditDistr, QStringLiteral("Ubuntu 22.04"));
    // A look at another program meanwhile keeps the typed text.
    visited = VisitAnotherProgramAndReturnTo(Distribution);
    afterOtherProgram = Distribution->EditDistr->text();
    // (Next with the detected text would end this test program.)
    ClickButton(afterOtherProgram == QStringLiteral("Ubuntu 22.04") ? Distribution->BtnNext : Distribution->BtnBack);
  });
  ClickButton(Corvane->BtnNext);
  QCOMPARE(detected, QStringLiteral("Ubuntu 22.04.3"));
  QVERIFY(visited);
  QCOMPARE(afterOtherProgram, QStringLiteral("Ubuntu 22.04"));
  QVERIFY(Env().Dialogs.Messages.empty());
  QCOMPARE(CorvaneData->DistrInfo->DistributionName, std::string("Ubuntu"));
  QCOMPARE(CorvaneData->DistrInfo->DistributionRelease, std::string("22.04"));
  // The typed text is split and judged anew on Next, so the kind changes from Other to the
  // supported release together with name and release.
  QCOMPARE(CorvaneData->DistrInfo->SupportedDistribution, TSupportedDistribution::Ubuntu_22_04);
  QVERIFY(Query4->isVisible());

  // Shown again, the dialog shows the corrected distribution.
  ClickButton(Query4->BtnBack);
  QVERIFY(WaitFor([] { return Corvane->isVisible(); }));
  QString shownAgain;
  WhenDistributionShown([&] {
    shownAgain = Distribution->EditDistr->text();
    ClickButton(Distribution->BtnBack);
  });
  ClickButton(Corvane->BtnNext);
  QCOMPARE(shownAgain, QStringLiteral("Ubuntu 22.04"));
}

void TestPagesWelcome::splitDistributionText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("release");
  QTest::newRow("name and release") << "Ubuntu 22.04"
                                    << "Ubuntu"
                                    << "22.04";
  QTest::newRow("no blank") << "Debian12"
                            << ""
                            << "Debian12";
  QTest::newRow("two blanks keep one in the release") << "Ubuntu  22.04"
                                                      << "Ubuntu"
                                                      << " 22.04";
  QTest::newRow("three words") << "Red Hat 9"
                               << "Red"
                               << "Hat 9";
  QTest::newRow("leading blank") << " 12"
                                 << ""
                                 << "12";
  QTest::newRow("empty") << ""
                         << ""
                         << "";
}

void TestPagesWelcome::splitDistributionText() {
  QFETCH(QString, text);
  QFETCH(QString, name);
  QFETCH(QString, release);
  // Filled beforehand, so that an output left untouched shows up in the rows that expect an empty
  // name or release.
  std::string gotName = "x";
  std::string gotRelease = "x";
  SplitDistributionText(text.toStdString(), gotName, gotRelease);
  QCOMPARE(QString::fromStdString(gotName), name);
  QCOMPARE(QString::fromStdString(gotRelease), release);
}

void TestPagesWelcome::unsupportedDistributionEndsProgram_data() {
  QTest::addColumn<QString>("distributor");
  QTest::addColumn<QString>("release");
  QTest::addColumn<QString>("typed");  // "-" leaves the field unchanged
  QTest::addColumn<int>("exitCode");
  QTest::newRow("detected unsupported release") << "Ubuntu"
                                                << "22.04.3"
                                                << "-" << 1;
  QTest::newRow("typed without blank") << "Ubuntu"
                                       << "22.04"
                                       << "Debian12" << 1;
  QTest::newRow("typed two blanks") << "Ubuntu"
                                    << "22.04"
                                    << "Ubuntu  22.04" << 1;
  QTest::newRow("nothing detected") << ""
                                    << ""
                                    << "-" << 1;
  QTest::newRow("supported goes on") << "Debian"
                                     << "12.4"
                                     << "-" << 0;
}

// Refusing a distribution ends the whole process, which would take the test run with it. The
// program therefore starts itself again as a child and judges it by output and exit code.
void TestPagesWelcome::unsupportedDistributionEndsProgram() {
  QFETCH(QString, distributor);
  QFETCH(QString, release);
  QFETCH(QString, typed);
  QFETCH(int, exitCode);
  // Belongs to this process and is removed when the test returns, so the child has to be finished
  // by then.
  QTemporaryDir dir;
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The child needs no display of its own, whatever platform this process runs on.
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(environment);
  // The order of these arguments is the one RunDistributionChild() reads: directory, distributor,
  // release, typed text.
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--distribution-child"), dir.path(), distributor, release, typed});
  QVERIFY(child.waitForFinished(60000));
  const QByteArray out = child.readAllStandardOutput();
  // Checked before the exit code, which has no meaning after a crash.
  QCOMPARE(child.exitStatus(), QProcess::NormalExit);
  QCOMPARE(child.exitCode(), exitCode);
  if (exitCode == 1) {
    // The message is the refusal text, an empty line and the list of supported distributions, and
    // must appear in one piece.
    const QByteArray expected =
        QByteArray::fromStdString(ResourceText(CommonCatalogue, "rsnosupport") + "\n\n" + SupportedDistributionsText);
    QVERIFY2(out.contains("MESSAGE:" + expected), out.constData());
    QVERIFY(!out.contains("NEXT PAGE"));
  } else {
    // The exit code 0 alone would not do, as the child also returns it when the next page is not
    // visible.
    QVERIFY2(out.contains("NEXT PAGE"), out.constData());
  }
}

// --- host-name warning ---------------------------------------------------------------

void TestPagesWelcome::hostNameWarningOncePerActivation() {
  // Set before the pages are created, as the first activation already checks the name.
  Env().SetHostName(QStringLiteral("localhost"));
  TClosingQtDialogs dialogs;
  // Replaces the recording dialogs by real boxes, because the point is what a box does to the
  // page's activation when it opens and closes.
  SetUserDialogs(&dialogs);
  Env().CreatePages();
  // The box appears, is closed, the page becomes active again: one warning.
  QVERIFY(WaitFor([&] { return dialogs.Count >= 1 && QApplication::activeModalWidget() == nullptr; }));
  QVERIFY(WaitFor([] { return Corvane->isActiveWindow(); }));
  // Longer than the 100 ms after which a box is closed, so a second warning caused by the
  // returning activation would have shown itself by now.
  QTest::qWait(300);
  QCOMPARE(dialogs.Count, 1);
  QCOMPARE(Corvane->ActivationCount(), 1);

  // Another window takes the activation; coming back is a new activation.
  QWidget other;
  other.resize(100, 100);
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  Corvane->activateWindow();
  QVERIFY(WaitFor([&] { return dialogs.Count == 2 && QApplication::activeModalWidget() == nullptr; }));
  QVERIFY(WaitFor([] { return Corvane->isActiveWindow(); }));
  QTest::qWait(300);
  QCOMPARE(dialogs.Count, 2);

  // Coming back from another program returns to the page as it was.
  const int activations = Corvane->ActivationCount();
  QVERIFY(VisitAnotherProgramAndReturnTo(Corvane));
  QTest::qWait(300);
  QCOMPARE(dialogs.Count, 2);
  QCOMPARE(Corvane->ActivationCount(), activations);

  // The next activation from a window of the program is a real one again.
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  Corvane->activateWindow();
  QVERIFY(WaitFor([&] { return dialogs.Count == 3 && QApplication::activeModalWidget() == nullptr; }));
  other.hide();
  // The local object ends with this test, so the environment's recorder is put back; the last
  // check also reads its messages.
  SetUserDialogs(&Env().Dialogs);

  // A valid name gives no warning.
  Env().SetHostName(QStringLiteral("server.example.org"));
  Env().CreatePages();
  QTest::qWait(100);
  QVERIFY(Env().Dialogs.Messages.empty());
}

// --- page chrome -----------------------------------------------------------------------

void TestPagesWelcome::pageChromeGeometry() {
  Env().CreatePages();
  QVERIFY(WaitFor([] { return Corvane->BottomBar != nullptr; }));
  for (TTevroLinuxInstallerBaseForm* page :
       {static_cast<TTevroLinuxInstallerBaseForm*>(Corvane), static_cast<TTevroLinuxInstallerBaseForm*>(Query4)}) {
    if (page == Query4) {
      WhenDistributionShown([] { ClickButton(Distribution->BtnNext); });
      ClickButton(Corvane->BtnNext);
      QVERIFY(WaitFor([] { return Query4->BottomBar != nullptr; }));
    }
    QCOMPARE(page->size(), QSize(675, 450));
    QCOMPARE(page->BackgroundImage->geometry(), QRect(10, 20, 665, 430));
    QVERIFY(!page->BackgroundImage->pixmap().isNull());
    QCOMPARE(page->BottomBar->geometry(), QRect(0, 440, 675, 8));
    QCOMPARE(page->BottomBar->palette().color(QPalette::Window), QColor(203, 30, 88));
    QVERIFY(page->BottomBar->isVisible());
    for (TPanel* panel : page->findChildren<TPanel*>(Qt::FindDirectChildrenOnly)) {
      QCOMPARE(panel->x(), 143);
      QCOMPARE(panel->width(), 440);
    }
  }
  // The welcome page's panels: one below the other, language list centred.
  QCOMPARE(Corvane->WelcomePanel->y(), 50);
  QCOMPARE(Corvane->CorvanePanel->y(), Corvane->WelcomePanel->y() + Corvane->WelcomePanel->height());
  QCOMPARE(Corvane->ComboBoxLanguages->geometry().left(), 140);
  QCOMPARE(Corvane->ComboBoxLanguages->width(), 160);
  QCOMPARE(Corvane->LabelSelLanguage->y(), Corvane->LabelWelcome->y() + Corvane->LabelWelcome->height() + 45);
  QCOMPARE(Corvane->LabelWelcome->font().pixelSize(), 19);
  QVERIFY(Corvane->CorvanePanel->y() + Corvane->CorvanePanel->height() <= Corvane->BtnNext->y());
}

// Covers both the icon of the dialog and one added to a page, since the hint has to appear at the
// same place by click and by hover.
void TestPagesWelcome::infoIconShowsHintOnClickAndHover() {
  Env().CreatePages();
  TInfoImage* icon = nullptr;
  QPoint anchor;
  bool tipShown = false;
  QString tipText;
  WhenDistributionShown([&] {
    icon = Distribution->InfoDistribution;
    anchor = InfoHintPosition(icon);
    QTest::mouseClick(icon, Qt::LeftButton, {}, QPoint(5, 5));
    // Read directly after the click and before hideText(), while the tip still shows this icon's
    // text.
    tipShown = QToolTip::isVisible();
    tipText = QToolTip::text();
    QToolTip::hideText();
    ClickButton(Distribution->BtnBack);
  });
  ClickButton(Corvane->BtnNext);
  QVERIFY(icon != nullptr);
  QCOMPARE(icon->size(), QSize(22, 22));
  QVERIFY(!icon->pixmap().isNull());
  QCOMPARE(icon->geometry().topLeft(), QPoint(24 + 272 + 5, 16));
  QVERIFY(tipShown);
  QCOMPARE(tipText, Text(CommonCatalogue, "rsinfodistribution") + QLatin1Char('\n') + QStr(SupportedDistributionsText));

  // An icon on a page: click and hover show its hint; hidden, it shows none.
  auto* pageIcon = new TInfoImage(Corvane);
  pageIcon->setObjectName(QStringLiteral("InfoTest"));
  pageIcon->SetHint(QStringLiteral("test hint"));
  pageIcon->move(588, 50);
  pageIcon->show();
  // The icon gets its picture size from the page's layout, so it must run before the size is
  // compared.
  Corvane->LayoutPage(Corvane);
  QCOMPARE(pageIcon->size(), QSize(22, 22));
  // The hint is anchored one pixel inside the icon's corner: 588, 50 becomes 589, 51, then mapped
  // to the screen.
  QCOMPARE(InfoHintPosition(pageIcon), Corvane->mapToGlobal(QPoint(589, 51)));
  QTest::mouseClick(pageIcon, Qt::LeftButton, {}, QPoint(3, 3));
  QVERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), QStringLiteral("test hint"));
  QToolTip::hideText();
  // A tip does not vanish at once after hideText(). Without the wait, the next visibility check
  // could pass on the old tip.
  QVERIFY(WaitFor([] { return !QToolTip::isVisible(); }));

  // Sent directly, this event stands for a mouse resting on the icon, without waiting for the
  // hover delay.
  QHelpEvent hover(QEvent::ToolTip, QPoint(3, 3), pageIcon->mapToGlobal(QPoint(3, 3)));
  QApplication::sendEvent(pageIcon, &hover);
  QVERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), QStringLiteral("test hint"));
  QToolTip::hideText();
  QVERIFY(WaitFor([] { return !QToolTip::isVisible(); }));

  pageIcon->hide();
  // Called directly, as a hidden icon gets no mouse clicks from the user that could lead here.
  TTevroLinuxInstallerBaseForm::ShowInfoHint(pageIcon);
  QVERIFY(!QToolTip::isVisible());
  delete pageIcon;
}

void TestPagesWelcome::missingPicturesAreLogged() {
  // Has to come before CreatePages(), which looks for the pictures in this tree.
  Env().MakeProgramTree(false);
  Env().CreatePages();
  QVERIFY(WaitFor([] { return Corvane->BottomBar != nullptr; }));
  // The label exists without a picture, and the rest of the page chrome is still built, as the bar
  // shows.
  QVERIFY(Corvane->BackgroundImage->pixmap().isNull());
  QVERIFY(Corvane->BottomBar->isVisible());
  const std::string log = Env().LogText();
  const std::string::size_type at = log.find("tevrobeemix.png");
  QVERIFY2(at != std::string::npos, log.c_str());
  // Finds the beginning of the line that names the picture: one past the newline before it. On the
  // first line rfind() gives npos, and npos + 1 wraps to 0, which is right as well.
  QCOMPARE(log.substr(log.rfind('\n', at) + 1, 3), std::string("[3]"));

  // The information picture is missing as well: the desktop style's
  // information icon stands in, so the hint can still be found.
  bool tipShown = false;
  WhenDistributionShown([&] {
    QTest::mouseClick(Distribution->InfoDistribution, Qt::LeftButton, {}, QPoint(5, 5));
    tipShown = QToolTip::isVisible();
    QToolTip::hideText();
    ClickButton(Distribution->BtnBack);
  });
  ClickButton(Corvane->BtnNext);
  const QPixmap icon = Distribution->InfoDistribution->pixmap();
  QVERIFY(!icon.isNull());
  QVERIFY(icon.deviceIndependentSize().width() <= 22 && icon.deviceIndependentSize().height() <= 22);
  QVERIFY(tipShown);
  QVERIFY(Env().LogText().find("dialog-information.png") != std::string::npos);
}

// --- window operations ------------------------------------------------------------------

void TestPagesWelcome::roundHalfToEven_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<int>("expected");
  QTest::newRow("0.5") << 0.5 << 0;
  QTest::newRow("1.5") << 1.5 << 2;
  QTest::newRow("2.5") << 2.5 << 2;
  QTest::newRow("62.5") << 62.5 << 62;
  QTest::newRow("172.5") << 172.5 << 172;
  QTest::newRow("337.5") << 337.5 << 338;
  QTest::newRow("-0.5") << -0.5 << 0;
  QTest::newRow("-1.5") << -1.5 << -2;
  QTest::newRow("2.4") << 2.4 << 2;
  QTest::newRow("2.6") << 2.6 << 3;
  QTest::newRow("-2.6") << -2.6 << -3;
}

void TestPagesWelcome::roundHalfToEven() {
  QFETCH(double, value);
  QFETCH(int, expected);
  QCOMPARE(RoundHalfToEven(value), expected);
}

void TestPagesWelcome::windowOperations() {
  QWidget reference;
  reference.resize(675, 450);
  reference.move(100, 50);
  QWidget window;
  window.resize(345, 240);
  CenterOverForm(&window, &reference);
  QCOMPARE(window.pos(), QPoint(338 + 100 - 172, 225 + 50 - 120));
  // Centred over a narrower page at the screen's top left corner, a wider
  // window still begins on the screen.
  const QRect available = reference.screen()->availableGeometry();
  reference.resize(345, 240);
  reference.move(available.topLeft());
  window.resize(575, 400);
  CenterOverForm(&window, &reference);
  QCOMPARE(window.pos(), available.topLeft());
  window.resize(345, 240);

  window.resize(675, 451);
  CenterOnScreen(&window);
  const QRect screen = window.screen()->geometry();
  QCOMPARE(window.x(), screen.x() + RoundHalfToEven((screen.width() - 675) * 0.5));
  QCOMPARE(window.y(), screen.y() + RoundHalfToEven((screen.height() - 451) * 0.5));

  QWidget current;
  current.setGeometry(70, 60, 500, 300);
  current.show();
  QVERIFY(QTest::qWaitForWindowExposed(&current));
  QWidget next;
  next.resize(10, 10);
  ShowInPlaceOf(&next, &current);
  QVERIFY(next.isVisible());
  QVERIFY(!current.isVisible());
  QCOMPARE(next.pos(), current.pos());
  QCOMPARE(next.size(), QSize(500, 300));
  next.hide();
}

void TestPagesWelcome::closeRequestsRefusedWhileInstalling() {
  Env().CreatePages();
  {
    // Closing is refused for as long as this object lives; its end at the closing brace lets the
    // same page be closed right after.
    const TCloseRefusal refusal;
    QVERIFY(!Corvane->close());
    QVERIFY(Corvane->isVisible());
  }
  QVERIFY(Corvane->close());
  QVERIFY(!Corvane->isVisible());
}

void TestPagesWelcome::closingMainWindowEndsEventLoop() {
  Env().CreatePages();
  // Queued, as the event loop starts only with exec() below and has to be running when the page
  // closes.
  QTimer::singleShot(0, [] { Corvane->close(); });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(2); });  // not reached when closing works
  // Result 0 means the loop ended through the closed window; the fallback timer would give 2.
  QCOMPARE(QApplication::exec(), 0);
  QVERIFY(!Corvane->isVisible());
}

void TestPagesWelcome::typedLanguageNameSwitchesAtOnce_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("code");
  QTest::addColumn<int>("nextLeft");
  QTest::newRow("fr completes to français") << "fr"
                                            << "fr" << 587;
  QTest::newRow("capital letters") << "DEUTSCH"
                                   << "de" << 592;
  QTest::newRow("es") << "es"
                      << "es" << 575;
  QTest::newRow("no such name") << "xy"
                                << "en" << 604;
}

void TestPagesWelcome::typedLanguageNameSwitchesAtOnce() {
  QFETCH(QString, typed);
  QFETCH(QString, code);
  QFETCH(int, nextLeft);
  Env().CreatePages();
  QLineEdit* field = Corvane->ComboBoxLanguages->lineEdit();
  field->setFocus(Qt::MouseFocusReason);
  field->selectAll();
  QTest::keyClicks(field, typed);
  // No Return: the completed name shown is enough.
  QCOMPARE(QString::fromStdString(LanguageObject->LanguageCode), code);
  QCOMPARE(Corvane->BtnNext->x(), nextLeft);
  QCOMPARE(Corvane->LabelSetup->text(), Text(CommonCatalogue, "rssetup"));
  if (code != QLatin1String("en"))
    QVERIFY(Corvane->LabelSetup->text() != QStringLiteral("Please select a setup type:"));
}

void TestPagesWelcome::toolkitTextsFollowTheLanguage() {
  // The toolkit's own texts (a field's context menu, the standard buttons).
  const auto paste = [] { return QCoreApplication::translate("QLineEdit", "&Paste"); };
  const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
  Env().SetLanguageEnvironment(QStringLiteral("de_DE.UTF-8"));
  Env().CreatePages();
  QCOMPARE(paste(), QStringLiteral("Einf&\u00fcgen"));
  QCOMPARE(cancel(), QStringLiteral("Abbrechen"));
  Corvane->ComboBoxLanguages->setCurrentIndex(3);  // Français
  QCOMPARE(cancel(), QStringLiteral("Annuler"));
  Corvane->ComboBoxLanguages->setCurrentIndex(2);  // Español
  QCOMPARE(cancel(), QStringLiteral("Cancelar"));
  Corvane->ComboBoxLanguages->setCurrentIndex(1);  // English
  QCOMPARE(paste(), QStringLiteral("&Paste"));
  QCOMPARE(cancel(), QStringLiteral("Cancel"));
  // A translation file of the toolkit that could not be loaded would be named in the log.
  QVERIFY(Env().LogText().find("qtbase") == std::string::npos);  // every file was found
}

// The limit is 9 points or 12 pixels, the same height at 96 dots per inch: 9 * 96 / 72 = 12.
// Larger fonts are cut to it, smaller ones stay, and a font given in pixels remains in pixels.
void TestPagesWelcome::desktopFontIsLimitedToThePageDesign_data() {
  QTest::addColumn<double>("points");  // <= 0: the font is given in pixels
  QTest::addColumn<int>("pixels");
  QTest::addColumn<double>("expectedPoints");
  QTest::addColumn<int>("expectedPixels");
  QTest::newRow("11 pt desktop font") << 11.0 << 0 << 9.0 << 0;
  QTest::newRow("9 pt kept") << 9.0 << 0 << 9.0 << 0;
  QTest::newRow("smaller kept") << 8.0 << 0 << 8.0 << 0;
  QTest::newRow("16 px desktop font") << 0.0 << 16 << 0.0 << 12;
  QTest::newRow("10 px kept") << 0.0 << 10 << 0.0 << 10;
}

void TestPagesWelcome::desktopFontIsLimitedToThePageDesign() {
  QFETCH(double, points);
  QFETCH(int, pixels);
  QFETCH(double, expectedPoints);
  QFETCH(int, expectedPixels);
  const QFont saved = QApplication::font();
  QFont desktop(QStringLiteral("DejaVu Sans"));
  if (points > 0) {
    desktop.setPointSizeF(points);
  } else {
    desktop.setPixelSize(pixels);
  }
  QApplication::setFont(desktop);
  LimitApplicationFontToPageDesign();
  const QFont limited = QApplication::font();
  // Restored before the first comparison, because a failing QCOMPARE leaves the function at once
  // and the later tests measure captions with this font.
  QApplication::setFont(saved);
  // Just the size may change; the user's font family is kept.
  QCOMPARE(limited.family(), desktop.family());
  if (expectedPoints > 0) {
    QCOMPARE(limited.pointSizeF(), expectedPoints);
  } else {
    QCOMPARE(limited.pixelSize(), expectedPixels);
  }
}

// --- child process for the unsupported exit ----------------------------------------------

namespace {

// Plays the user in the dialog and reports on standard output; the parent test compares the text
// and the exit code.
int RunDistributionChild(int argc, char** argv) {
  // The program name and five arguments are needed. The code 2 differs from both results the
  // parent expects, so a wrong call cannot pass for one.
  if (argc < 6) return 2;
  QApplication app(argc, argv);
  TPageTestEnvironment env(QString::fromLocal8Bit(argv[2]));
  env.SetDistribution(QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]));
  const QString typed = QString::fromUtf8(argv[5]);
  // Flushed at once, so the parent gets the message however the process ends after it.
  env.Dialogs.OnMessage = [](const std::string& text) {
    std::printf("MESSAGE:%s\n", text.c_str());
    std::fflush(stdout);
  };
  env.CreatePages();
  WhenDistributionShown([typed] {
    // The dialog's field is set only for a real text; "-" leaves the detected distribution in it.
    if (typed != QStringLiteral("-")) Distribution->EditDistr->setText(typed);
    ClickButton(Distribution->BtnNext);
  });
  // For a refused distribution this call does not return, as the process ends inside it.
  ClickButton(Corvane->BtnNext);
  // Reached only when the distribution was accepted.
  if (Query4->isVisible()) std::printf("NEXT PAGE\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before the application object is made, because the child creates its own and a process
  // may have just one. It also keeps these arguments away from Qt Test, which would not know them.
  if (argc > 1 && std::strcmp(argv[1], "--distribution-child") == 0) return RunDistributionChild(argc, argv);
  QApplication app(argc, argv);
  TestPagesWelcome test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_pages_welcome.moc"
