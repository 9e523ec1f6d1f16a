// "Save answers..." on the overview: where the button stands in every
// language, what it writes and refuses, and that the saved answers, run
// without a window by the program, give the same properties.conf as the
// wizard's own run with the same answers.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "TevroLinuxInstaller_BaseForm.h"
#include "support/PageTestSupport.h"
#include "support/SeenProperties.h"
#include "tevro_corvane_unit_distr.h"
#include "tevro_corvane_unit_language.h"
#include "tevro_corvane_unit_overview.h"
#include "tevro_corvane_unit_password.h"
#include "tevro_corvane_unit_query.h"
#include "tevro_corvane_unit_query2.h"
#include "tevro_corvane_unit_query4.h"
#include "tevro_corvane_unit_query5_dhcp.h"
#include "tevro_corvane_unit_query6.h"
#include "tevro_corvane_unit_wait.h"
#include "tevrocorvane_QueryData.h"

namespace {

// The blank, the # and the = could each upset a key=value line that is split or cut too early. One
// test expects this text unchanged after tevro_admin_user_password=, another expects it nowhere in
// the saved answers.
const std::string AdminSecret = "Adm1n S3cret#=";
const QString DefaultPackage = QStringLiteral("l-tevro-server_4.3.1.5-1");

// A file that cannot be opened gives the same empty array as an empty one, so comparing two
// results proves something only when one of them is known to hold text.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Clicks `button` and waits until `next` is the visible, active page.
bool ClickTo(QAbstractButton* button, QWidget* next) {
  ClickButton(button);
  // Gives false when the page is not both visible and active within the limit, so callers wrap the
  // call in QVERIFY.
  return WaitFor([next] { return next->isVisible() && next->isActiveWindow(); }, 5000);
}

void Check(QRadioButton* choice) { choice->setChecked(true); }

/// An "Other" choice with its text.
void Other(QRadioButton* choice, QLineEdit* field, const QString& text) {
  choice->setChecked(true);
  field->setText(text);
}

}  // namespace

class TestSavedAnswers : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();
  void saveButtonKeepsTheLayout_data();
  void saveButtonKeepsTheLayout();
  void saveWritesPrivatelyOrSaysWhyNot();
  void savedAnswersInstallAlike_data();
  void savedAnswersInstallAlike();

private:
  std::unique_ptr<TPageTestEnvironment> env;

  /// The welcome page to the overview; on the custom path with DHCP every
  /// page gets answers of its own. With `dhcpSwitchedOff` the network page's
  /// answers are typed, then DHCP is answered No from there.
  void ToOverview(bool custom, bool dhcpSwitchedOff = false);
};

void TestSavedAnswers::init() {
  // QtTest calls init and cleanup around each data row, so every row starts with an environment of
  // its own.
  env = std::make_unique<TPageTestEnvironment>();
  env->SetDistribution("OracleServer", "8.9");
}

// Runs even when a QVERIFY has left the test function early, so a failed row does not hand its
// environment to the next.
void TestSavedAnswers::cleanup() { env.reset(); }

void TestSavedAnswers::ToOverview(bool custom, bool dhcpSwitchedOff) {
  env->CreatePages();
  QVERIFY(PassWelcomePage(
      custom, [custom] { return ClickTo(Corvane->BtnNext, custom ? static_cast<QWidget*>(Query) : Query4); }));
  if (custom) {
    Other(Query->RadioBtnOtherRepo, Query->EditRepo, QStringLiteral("https://mirror.example.org/tevro/4.2:/ "));
    Other(Query->RadioBtnOtherProxy, Query->EditProxy, QStringLiteral("http://proxy.example.org:3128/?a=b#top"));
    Other(Query->RadioBtnOtherNoCache, Query->EditOtherNoCache, QStringLiteral(" https://nocache.example.org/"));
    Check(Query->RadioBtnGrafanaRepoEnterprise);
    QVERIFY(ClickTo(Query->BtnNext, Query2));
    Check(Query2->RadioBtnStable);
    QVERIFY(ClickTo(Query2->BtnNext, Query4));
    Check(Query4->RadioBtnYes);
    Check(Query4->RadioBtnDhcpYes);
    Check(Query4->RadioBtnMenu);
    QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));
    Other(Query5_dhcp->RadioBtnOtherMask, Query5_dhcp->EditNetmask, QStringLiteral("255.255.255.0"));
    Other(Query5_dhcp->RadioBtnOtherAddress, Query5_dhcp->EditAddress, QStringLiteral("192.168.10.0"));
    Other(Query5_dhcp->RadioBtnOtherDomain, Query5_dhcp->EditDomain, QString::fromUtf8("bür\xC3\xB6.example.org"));
    Other(Query5_dhcp->RadioBtnOtherNameserver, Query5_dhcp->EditNameserver, QStringLiteral("192.168.10.1"));
    Other(Query5_dhcp->RadioBtnOtherGateway, Query5_dhcp->EditGateway, QStringLiteral("192.168.10.254"));
    if (dhcpSwitchedOff) {
      QVERIFY(ClickTo(Query5_dhcp->BtnBack, Query4));
      Check(Query4->RadioBtnDhcpNo);
      QVERIFY(ClickTo(Query4->BtnNext, Query6));
    } else {
      QVERIFY(ClickTo(Query5_dhcp->BtnNext, Query6));
    }
    Query6->EditNameAdmin->setText(QString::fromUtf8("Zo\xC3\xAB"));
  } else {
    QVERIFY(ClickTo(Query4->BtnNext, Query6));
  }
  Query6->EditPasswordAdmin->setText(QString::fromStdString(AdminSecret));
  Query6->EditNameIP->setText(QStringLiteral("tevro.example.org"));
  QVERIFY(ClickTo(Query6->BtnNext, Overview));
}

void TestSavedAnswers::saveButtonKeepsTheLayout_data() {
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QString>("caption");
  QTest::newRow("de") << "de_DE.UTF-8" << QString::fromUtf8("Antworten speichern…");
  QTest::newRow("en") << "en_US.UTF-8" << QString::fromUtf8("Save answers…");
  QTest::newRow("es") << "es_ES.UTF-8" << QString::fromUtf8("Guardar respuestas…");
  QTest::newRow("fr") << "fr_FR.UTF-8" << QString::fromUtf8("Enregistrer les réponses…");
}

// The button stands in the column left of the text box, its bottom level
// with the box's, and leaves the box, the panel and Back and Finish where
// they were.
void TestSavedAnswers::saveButtonKeepsTheLayout() {
  QFETCH(QString, lang);
  QFETCH(QString, caption);
  // Has to come before ToOverview, which creates the pages whose caption is compared below.
  env->SetLanguageEnvironment(lang);
  ToOverview(false);
  if (QTest::currentTestFailed()) return;
  QPushButton* save = Overview->BtnSaveAnswers;
  QVERIFY(save->isVisible());
  // The caption may be wrapped to fit the narrow column, so line breaks count as blanks here.
  // text() returns a copy, so the button keeps its own.
  QCOMPARE(save->text().replace(QLatin1Char('\n'), QLatin1Char(' ')), caption);
  QCOMPARE(save->x(), Overview->BtnBack->x());
  QVERIFY2(save->x() + save->width() <= Overview->MemoOverview->x() - 10, qPrintable(save->text()));
  // Keeps the longest captions from being clipped, with one pixel of tolerance.
  QVERIFY(save->width() >= save->sizeHint().width() - 1);
  // QRect::bottom() is top + height - 1: for the box 32 + 336 - 1 = 367. The added 1 gives 368,
  // the same edge that y() + height() gives for the button.
  QCOMPARE(save->y() + save->height(), Overview->MemoOverview->geometry().bottom() + 1);
  QCOMPARE(Overview->MemoOverview->geometry(), QRect(143, 32, 440, 336));
  // The panel starts 20 pixels below the box, at 32 + 336 + 20 = 388.
  QCOMPARE(Overview->PanelFinish->geometry().topLeft(), QPoint(143, 32 + 336 + 20));
  QCOMPARE(Overview->BtnBack->pos(), Corvane->BtnBack->pos());
  QCOMPARE(Overview->BtnFinish->y(), Corvane->BtnNext->y());
  QCOMPARE(Overview->width() - (Overview->BtnFinish->x() + Overview->BtnFinish->width()), 20);
}

void TestSavedAnswers::saveWritesPrivatelyOrSaysWhyNot() {
  ToOverview(false);
  if (QTest::currentTestFailed()) return;
  const QString home = QDir::homePath();
  // Cancelled: nothing written, nothing said.
  ClickButton(Overview->BtnSaveAnswers);
  QCOMPARE(env->Dialogs.SaveDialogs,
           std::vector<std::string>{"Save the answers|" + home.toStdString() + "/tevro-answers.conf"});
  QVERIFY(env->Dialogs.Messages.empty());

  const std::string path = (env->Dir() + "/saved.conf").toStdString();
  env->Dialogs.SaveAnswer = path;
  ClickButton(Overview->BtnSaveAnswers);
  QCOMPARE(env->Dialogs.Messages.size(), size_t(1));
  QVERIFY2(env->Dialogs.Messages[0].rfind("The answers are saved, without the passwords, in " + path + ".", 0) == 0,
           env->Dialogs.Messages[0].c_str());
  struct stat info {};
  QCOMPARE(stat(path.c_str(), &info), 0);
  QCOMPARE(int(info.st_mode & 07777), 0600);
  const QByteArray saved = ReadAll(QString::fromStdString(path));
  QVERIFY(saved.contains("\nsetup_type=standard\n") && saved.contains("\nmyipname=tevro.example.org\n"));
  QVERIFY(!saved.contains(QByteArray::fromStdString(AdminSecret)));

  // A link at the chosen name is refused; its target stays as it was.
  const QString target = env->Dir() + "/target";
  QFile file(target);
  QVERIFY(file.open(QIODevice::WriteOnly) && file.write("keep\n") == 5);
  file.close();
  const QString link = env->Dir() + "/link.conf";
  QVERIFY(QFile::link(target, link));
  env->Dialogs.SaveAnswer = link.toStdString();
  ClickButton(Overview->BtnSaveAnswers);
  QCOMPARE(env->Dialogs.Messages.size(), size_t(2));
  QVERIFY2(env->Dialogs.Messages[1].rfind("The answers could not be saved: ", 0) == 0,
           env->Dialogs.Messages[1].c_str());
  QCOMPARE(ReadAll(target), QByteArray("keep\n"));
}

void TestSavedAnswers::savedAnswersInstallAlike_data() {
  QTest::addColumn<bool>("custom");
  QTest::addColumn<bool>("dhcpSwitchedOff");  // the network answers typed, then DHCP answered No
  QTest::addColumn<bool>("ucsGiven");         // the run without a window is given the UCS field's text
  QTest::newRow("standard path") << false << false << true;
  QTest::newRow("standard path, UCS password not given") << false << false << false;
  QTest::newRow("custom path with DHCP") << true << false << true;
  QTest::newRow("custom path, DHCP switched off after the network page") << true << true << false;
}

// The wizard's run and the run without a window of its saved answers write
// the same properties.conf, byte for byte. Neither can fetch anything (the
// servers do not answer): properties.conf is written before the setup
// script would run.
void TestSavedAnswers::savedAnswersInstallAlike() {
  QFETCH(bool, custom);
  QFETCH(bool, dhcpSwitchedOff);
  QFETCH(bool, ucsGiven);
  if (geteuid() != 0) QSKIP("needs root: the run without a window then needs no sudo");
  const QString closed = QStringLiteral("127.0.0.1:9/");
  env->Settings.PackageServerUrl43 = env->Settings.PackageServerUrl42 = closed.toStdString();
  env->Settings.ScriptInterpreterUrl = "http://127.0.0.1:9/interp/";
  env->Settings.ScriptLog = (env->Dir() + "/script.log").toStdString();
  env->LetChecksBeforeInstallationPass();
  const TElevationStandIn elevation(*env);
  const QString bin = env->MakeProgramTree(true);
  QProcess make;
  make.start("sh", {QStringLiteral(TEVRO_SOURCE_DIR "/tools/demo/make-package.sh"), bin + "/..", "4.3.1.5-1", "failed",
                    "--dir-only"});
  QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);

  ToOverview(custom, dhcpSwitchedOff);
  if (QTest::currentTestFailed()) return;
  const std::string saved = (env->Dir() + "/tevro-answers.conf").toStdString();
  env->Dialogs.SaveAnswer = saved;
  ClickButton(Overview->BtnSaveAnswers);
  const std::string ucs = StdStr(Query4->EditPasswordUCS->text());
  QVERIFY(QFile::exists(QString::fromStdString(saved)));

  // The wizard's run; what it writes is seen before it removes the
  // passwords again.
  TSeenProperties seen;
  seen.Watch((bin + "/../" + DefaultPackage + "/CLIENT_DATA/properties.conf").toStdString());
  Wait->RunObservers.push_back(&seen);
  QVERIFY(ClickTo(Overview->BtnFinish, Password));
  Password->RadioBtnRoot->setChecked(true);
  Password->EditPassword->setText(QStringLiteral("root password"));
  ClickButton(Password->BtnFinish);
  QVERIFY2(WaitFor([] { return Wait && Wait->InstallationStarted() && !Wait->InstallationRunning(); }, 120000),
           "the installation did not end");
  QVERIFY(QByteArray::fromStdString(seen.FirstContent)
              .contains(QByteArray::fromStdString("tevro_admin_user_password=" + AdminSecret + "\n")));
  const QByteArray wizard = ReadAll(bin + "/../" + DefaultPackage + "/CLIENT_DATA/properties.conf");
  QVERIFY(wizard.contains("\ntevro_admin_user_password=\n"));
  // What the overview showed is what is written: no network data without DHCP.
  QCOMPARE(wizard.contains("\nnetmask=255.255.255.0\n"), custom && !dhcpSwitchedOff);
  QCOMPARE(wizard.contains("\npatch_default_link_for_bootimage=default.menu\n"), custom && !dhcpSwitchedOff);
  env->DestroyPages();

  // The program of the test's settings, in a tree of its own, with the
  // saved answers and the passwords in its environment.
  const QString tree = env->Dir() + "/unattended";
  // Without the private directories that runs of the staged program by
  // other tests make and remove beside its bin/ meanwhile.
  QVERIFY(QProcess::execute("sh", {"-c",
                                   "mkdir -p \"$2\" && tar -C \"$1\" --exclude='tevro-sudo.*' "
                                   "--exclude='tevro-gpgv.*' -cf - . | tar -C \"$2\" -xf -",
                                   "sh", QStringLiteral(TEVRO_STAGE_DIR), tree}) == 0);
  QVERIFY(QProcess::execute("cp", {QStringLiteral(TEVRO_TEST_PROGRAM), tree + "/bin/tevro-corvane"}) == 0);
  QFile settings(tree + "/bin/test-settings");
  QVERIFY(settings.open(QIODevice::WriteOnly));
  settings.write(("PackageServerUrl43=" + closed + "\nPackageServerUrl42=" + closed +
                  "\nScriptInterpreterUrl=http://127.0.0.1:9/interp/\nScriptLog=" + env->Dir() + "/script2.log" +
                  "\nLogDirectory=" + env->LogDir() + "\nStateDirectory=" + env->Dir() + "/state2\nRunLockFile=" +
                  env->Dir() + "/run2/installation.lock\nInterpreterCacheDirectory=" + env->Dir() +
                  "/cache2\nRootStateDirectory=" + env->Dir() + "/root-state\n")
                     .toUtf8());
  settings.close();
  QProcess run;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
  environment.insert("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
  environment.insert("TEVRO_ADMIN_PASSWORD", QString::fromStdString(AdminSecret));
  if (ucsGiven) environment.insert("TEVRO_UCS_PASSWORD", QString::fromStdString(ucs));
  run.setProcessEnvironment(environment);
  // Nothing can be fetched: the checks fail, and only --install-anyway runs
  // the installation, in which no script runs.
  run.start(tree + "/bin/tevro-corvane", {"--answers", QString::fromStdString(saved), "--install-anyway"});
  QVERIFY(run.waitForFinished(120000));
  QCOMPARE(run.exitCode(), 1);
  QCOMPARE(ReadAll(tree + "/" + DefaultPackage + "/CLIENT_DATA/properties.conf"), wizard);
}

// The Q_OBJECT class is declared in this source file and not in a header, so its moc output has to
// be included here.
QTEST_MAIN(TestSavedAnswers)
#include "test_saved_answers.moc"
