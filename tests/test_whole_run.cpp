// The whole program from the password page's Finish to the exit status:
// authentication, the wait page, the real installation run against a package
// server on loopback (real wget, cpio, gzip, tar, sh, su and sudo), the result
// dialog and the close chain. The detected distribution (OracleServer 8.9) has
// no package-manager command, so the machine's packages are never touched.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "TevroSettings.h"
#include "support/LoopbackServer.h"
#include "support/PageTestSupport.h"
#include "tevro_corvane_unit_password.h"
#include "tevro_corvane_unit_wait.h"
#include "tevrocorvane_QueryData.h"
#include "tvlog.h"
#include "tvuserdialogs.h"

namespace {

const QString DefaultVersion = "4.3.1.5-1";
const QString NewerVersion = "4.3.1.6-1";
const std::string AuthSecret = "Auth-S3cret!";
const std::string AdminSecret = "Adm1n-S3cret";
const std::string UcsSecret = "Ucs-S3cret";

QString Tool(const QString& name) { return QStringLiteral(TEVRO_SOURCE_DIR "/tools/demo/") + name; }

void RunTool(const QString& name, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start("sh", QStringList{Tool(name)} + args);
  QVERIFY2(p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
           qPrintable(name + " " + args.join(' ')));
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int CountOf(const QByteArray& text, const QByteArray& what) { return text.count(what); }

}  // namespace

class TestWholeRun : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();
  void waitPageShape();
  void finishToExitStatus_data();
  void finishToExitStatus();

private:
  std::unique_ptr<TPageTestEnvironment> env;
  QByteArray oldWgetrc;
  bool hadWgetrc = false;
};

void TestWholeRun::init() {
  hadWgetrc = qEnvironmentVariableIsSet("WGETRC");
  oldWgetrc = qgetenv("WGETRC");
  ProgramExitStatus = 0;
  env = std::make_unique<TPageTestEnvironment>();
  env->SetDistribution("OracleServer", "8.9");
}

void TestWholeRun::cleanup() {
  env.reset();
  if (hadWgetrc) qputenv("WGETRC", oldWgetrc);
  else qunsetenv("WGETRC");
  ProgramExitStatus = 0;
  CloseRequestsRefused = false;
}

void TestWholeRun::waitPageShape() {
  env->CreatePages();
  QVERIFY(Wait);
  QCOMPARE(Wait->size(), QSize(320, 83));
  QVERIFY(Wait->windowFlags() & Qt::WindowStaysOnTopHint);
  QCOMPARE(Wait->LabelWait->geometry(), Wait->rect());
  QCOMPARE(Wait->LabelWait->alignment(), Qt::AlignCenter);
  QVERIFY(Wait->LabelWait->wordWrap());
  // Package names come from a server listing: shown as text, never as markup.
  QCOMPARE(Wait->LabelWait->textFormat(), Qt::PlainText);
  QVERIFY(!Wait->InstallationStarted() && !Wait->isVisible());
}

void TestWholeRun::finishToExitStatus_data() {
  QTest::addColumn<bool>("useSudo");
  QTest::addColumn<QString>("tevroVersion");
  QTest::addColumn<QString>("servedUnder");     // "v43" or "v42": where the newer package lies
  QTest::addColumn<QString>("newerVerdict");
  QTest::addColumn<QString>("defaultVerdict");
  QTest::addColumn<int>("exitStatus");
  QTest::addColumn<int>("scriptRuns");
  QTest::addColumn<QString>("lastPackage");     // package directory of the last script run
  QTest::addColumn<bool>("oddPath");            // the delivered tree lies under "it's a $HOME dir"

  const QString downloaded = "downloaded_l-tevro-server_" + NewerVersion;
  const QString shipped = "l-tevro-server_" + DefaultVersion;
  QTest::newRow("root: newer package succeeds") << false << "tevro 4.3" << "v43" << "success" << "failed" << 0
                                                << 1 << downloaded << false;
  QTest::newRow("sudo: both packages fail") << true << "tevro 4.3" << "v43" << "failed" << "failed" << 1 << 2
                                            << shipped << false;
  QTest::newRow("sudo: newer fails, shipped succeeds") << true << "tevro 4.3" << "v43" << "failed" << "success"
                                                       << 0 << 2 << shipped << false;
  // Only the 4.2 server has the newer package: it is found for "tevro 4.2" alone.
  QTest::newRow("root: tevro 4.2 uses its own server") << false << "tevro 4.2" << "v42" << "success" << "failed"
                                                       << 0 << 1 << downloaded << false;
  QTest::newRow("root: tevro 4.3 ignores the 4.2 server") << false << "tevro 4.3" << "v42" << "success"
                                                          << "failed" << 1 << 1 << shipped << false;
  for (const bool sudo : {false, true})
    QTest::newRow(sudo ? "sudo: odd installation path" : "root: odd installation path")
        << sudo << "tevro 4.3" << "v43" << "failed" << "success" << 0 << 2 << shipped << true;
}

void TestWholeRun::finishToExitStatus() {
  if (geteuid() != 0) QSKIP("needs root: su and sudo must work without a password prompt");
  QFETCH(bool, useSudo);
  QFETCH(QString, tevroVersion);
  QFETCH(QString, servedUnder);
  QFETCH(QString, newerVerdict);
  QFETCH(QString, defaultVerdict);
  QFETCH(int, exitStatus);
  QFETCH(int, scriptRuns);
  QFETCH(QString, lastPackage);
  QFETCH(bool, oddPath);

  // The delivered tree with the shipped (older) package beside the program.
  QString bin = env->MakeProgramTree(true);
  QString tree = QDir(bin + "/..").absolutePath();
  if (oddPath) {
    const QString odd = env->Dir() + "/it's a $HOME dir";
    QVERIFY(QDir().mkpath(odd) && QDir().rename(tree, odd + "/tree"));
    tree = odd + "/tree";
    bin = tree + "/bin";
  }
  for (const QString& old : QDir(tree).entryList({"l-tevro-server_*", "downloaded_*"}, QDir::Dirs))
    QDir(tree + "/" + old).removeRecursively();
  RunTool("make-package.sh", {tree, DefaultVersion, defaultVerdict, "--dir-only"});
  env->SetProgramDirectory(bin);

  // The package server: the newer package and the interpreter, whose log
  // goes into the temporary directory instead of /var/log.
  const QString serve = env->Dir() + "/serve";
  const QString scriptLogDir = env->Dir() + "/scriptlog";
  QVERIFY(QDir().mkpath(serve + "/v43") && QDir().mkpath(serve + "/v42") && QDir().mkpath(scriptLogDir));
  RunTool("make-package.sh", {serve + "/" + servedUnder, NewerVersion, newerVerdict, "--archive-only"});
  RunTool("make-interpreter.sh", {serve + "/interp", "4.3.1.2", "--log-dir", scriptLogDir});
  TLoopbackServer server(serve.toStdString(), (env->Dir() + "/server").toStdString());
  QVERIFY(server.Start());
  qputenv("WGETRC", QByteArray::fromStdString(server.WgetrcFile));

  env->CreatePages();
  QVERIFY(Password && Wait && CorvaneData);
  Wait->PackageUrl43 = server.HttpsHostPath("v43/");
  Wait->PackageUrl42 = server.HttpsHostPath("v42/");
  Wait->InterpreterUrl = server.HttpUrl("interp/");
  CorvaneData->TevroVersion = tevroVersion.toStdString();
  CorvaneData->AdminPassword = AdminSecret;
  CorvaneData->UcsPassword = UcsSecret;
  CorvaneData->IpName = "tevro.example.org";
  const std::string logFile = LogInfo->FileName;
  const std::string partFile = LogInfo->PartFileName;

  // While the result dialog is up the run is still going: close requests are
  // refused, and a new activation of the wait page starts nothing.
  bool closesRefused = false;
  env->Dialogs.OnMessage = [&closesRefused](const std::string&) {
    Wait->close();
    Password->close();
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(Wait, &activate);
    closesRefused = Wait->isVisible() && Password->isVisible() && Wait->InstallationRunning();
  };

  Password->show();
  QVERIFY(WaitFor([] { return Password->isActiveWindow(); }, 5000));
  (useSudo ? Password->RadioBtnSudo : Password->RadioBtnRoot)->setChecked(true);
  Password->EditPassword->setText(QString::fromStdString(AuthSecret));
  ClickButton(Password->BtnFinish);

  QVERIFY(Password->Authenticated);
  QVERIFY2(WaitFor([] { return Wait && Wait->InstallationStarted() && !Wait->InstallationRunning(); }, 180000),
           "the installation did not end");
  // The close chain has run: no page is left on the screen.
  QVERIFY(WaitFor([] { return VisibleTopLevels().empty(); }, 5000));
  QVERIFY(!CloseRequestsRefused);
  QCOMPARE(ProgramExitStatus, exitStatus);
  QVERIFY(closesRefused);

  // The one result dialog.
  QCOMPARE(int(env->Dialogs.Messages.size()), 1);
  const std::string expectedDialog = "Installation of " + tevroVersion.toStdString() +
                                     (exitStatus == 0 ? " successful!" : " failed!") +
                                     "\n\nYou can find the log files here:\n"
                                     "/var/log/tevro-corvane-l-tevro-server.log\n";
  QCOMPARE(env->Dialogs.Messages[0].substr(0, expectedDialog.size()), expectedDialog);
  QVERIFY(env->Dialogs.Messages[0].find("//") == std::string::npos);
  QCOMPARE(Wait->LabelWait->text().startsWith("Installation failed."), exitStatus != 0);

  // The interpreter ran the expected number of times, each time on valid
  // properties, the last time in the expected package.
  const QByteArray scriptLog = ReadAll(scriptLogDir + "/tevro-corvane-l-tevro-server.log");
  QCOMPARE(CountOf(scriptLog, "run: -batch"), scriptRuns);
  QCOMPARE(CountOf(scriptLog, "all 21 keys present and in order"), scriptRuns);
  const QString scriptDir = tree + "/" + lastPackage + "/CLIENT_DATA/";
  QVERIFY2(scriptLog.trimmed().endsWith(("(written to " + bin + "/../" + lastPackage + "/CLIENT_DATA/result.conf)")
                                            .toUtf8()),
           scriptLog.right(300).constData());
  QCOMPARE(ReadAll(scriptDir + "result.conf"), (exitStatus == 0 ? QByteArray("success\n") : "failed\n"));

  // properties.conf: the answers, private to the wizard's user.
  const QByteArray expectedProperties = QByteArray::fromStdString(
      "allow_reboot=false\nbackend=mysql\ndnsdomain=\nforce_copy_modules=false\ngateway=\n"
      "grafana_online_repository=" + GrafanaOssRepository +
      "\ninstall_and_configure_dhcp=false\nmyipname=tevro.example.org\nmyipnumber=auto\nnameserver=\n"
      "netmask=\nnetwork=\ntevro_admin_user_name=adminuser\ntevro_admin_user_password=" + AdminSecret +
      "\ntevro_online_repository=" + DefaultRepository + "\ntevro_noproxy_online_repository=" +
      DefaultRepository +
      "\npatch_default_link_for_bootimage=default.nomenu\nproxy=\nrepo_kind=testing\n"
      "ucs_master_admin_password=" + UcsSecret + "\nupdate_test=false\n");
  QCOMPARE(ReadAll(scriptDir + "properties.conf"), expectedProperties);
  struct stat st {};
  QCOMPARE(stat((scriptDir + "properties.conf").toLocal8Bit().constData(), &st), 0);
  QCOMPARE(int(st.st_mode & 07777), 0600);
  QCOMPARE(st.st_uid, geteuid());

  // The interpreter is gone again; the download stays unpacked beside.
  QVERIFY(!QFileInfo::exists(bin + "/BUILD"));
  QVERIFY(QDir(bin).entryList({"tevro-script_*", "l-tevro-server_*.tevro"}, QDir::Files).isEmpty());
  QCOMPARE(QFileInfo::exists(tree + "/downloaded_l-tevro-server_" + NewerVersion + "/CLIENT_DATA/setup.tevroscript"),
           servedUnder == (tevroVersion == "tevro 4.3" ? "v43" : "v42"));

  // No secret in the wizard's logs.
  for (const std::string& file : {logFile, partFile}) {
    const QByteArray text = ReadAll(QString::fromStdString(file));
    QVERIFY2(!text.isEmpty(), file.c_str());
    for (const std::string& secret : {AuthSecret, AdminSecret, UcsSecret})
      QVERIFY2(!text.contains(QByteArray::fromStdString(secret)), (file + " shows " + secret).c_str());
  }
}

QTEST_MAIN(TestWholeRun)
#include "test_whole_run.moc"
