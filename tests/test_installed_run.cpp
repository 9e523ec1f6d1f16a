// The delivered package and tarball as installed copies: each extracted into
// a temporary root, its program tree made read-only, then
//  - a whole installation from the password page's Finish to the exit status,
//    with that tree as the program's directory, against a package server on
//    loopback (as the whole-run tests do): the newer package is downloaded
//    into the user's working tree and runs there, and the tree is unchanged;
//  - the packaged program itself, started without a screen (offscreen): it
//    comes up in its working tree, and the tree is unchanged.
// Runs as root (su and sudo without a password): root could write anywhere,
// so an unchanged tree shows that nothing tried to.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QtTest>

#include <unistd.h>

#include <memory>
#include <string>

#include "support/PageTestSupport.h"
#include "support/WholeRunSupport.h"
#include "tevro_corvane_unit_password.h"
#include "tevro_corvane_unit_wait.h"
#include "tevrocorvane_Installation.h"
#include "tevrocorvane_InstallationScriptExecuter.h"
#include "tevrocorvane_QueryData.h"
#include "tvlog.h"

namespace {

const QString PackageBuild = QStringLiteral(TEVRO_TEST_PACKAGE_WORK "/build");
const QString PackageLogDir = QStringLiteral(TEVRO_TEST_PACKAGE_WORK "/log");
const QString DefaultPackage = "l-tevro-server_4.3.1.5-1";
const QString NewerVersion = "4.3.1.6-1";

bool Run(const QString& program, const QStringList& args, QString* output = nullptr) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (output != nullptr) *output = QString::fromUtf8(p.readAll());
  if (!ok) qWarning("%s %s failed: %s", qPrintable(program), qPrintable(args.join(' ')), p.readAll().constData());
  return ok;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Only(const QString& pattern) {
  const QStringList found = QDir(PackageBuild).entryList({pattern}, QDir::Files);
  return found.size() == 1 ? PackageBuild + "/" + found.front() : QString();
}

/// Every entry of `tree` with its type, mode, owner, size and time, and a
/// checksum of every file: the tree's checksum list.
QString ChecksumList(const QString& tree) {
  QString list;
  Run("/bin/sh",
      {"-c",
       "cd \"$1\" && find . -print0 | LC_ALL=C sort -z | xargs -0 stat -c '%n %F %a %u:%g %s %Y' && "
       "find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum",
       "sh", tree},
      &list);
  return list;
}

}  // namespace

class TestInstalledRun : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();
  void wholeRunFromTheInstalledTree_data();
  void wholeRunFromTheInstalledTree();
  void packagedProgramStartsInItsWorkingTree_data();
  void packagedProgramStartsInItsWorkingTree();

private:
  /// Extracts the package ("deb") or the tarball ("tgz") into Dir()/root and
  /// makes its program tree read-only; returns the tree (empty on failure).
  QString Install(const QString& kind);

  std::unique_ptr<TPageTestEnvironment> env;
  QByteArray oldWgetrc, oldCache;
  bool hadWgetrc = false, hadCache = false;
};

void TestInstalledRun::init() {
  hadWgetrc = qEnvironmentVariableIsSet("WGETRC");
  oldWgetrc = qgetenv("WGETRC");
  hadCache = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
  oldCache = qgetenv("XDG_CACHE_HOME");
  ProgramExitStatus = 0;
  env = std::make_unique<TPageTestEnvironment>();
  env->SetDistribution("OracleServer", "8.9");
  qputenv("XDG_CACHE_HOME", (env->Dir() + "/cache").toLocal8Bit());
}

void TestInstalledRun::cleanup() {
  // The read-only tree must be writable again to be removed.
  Run("chmod", {"-R", "u+w", env->Dir()});
  env.reset();
  if (hadWgetrc)
    qputenv("WGETRC", oldWgetrc);
  else
    qunsetenv("WGETRC");
  if (hadCache)
    qputenv("XDG_CACHE_HOME", oldCache);
  else
    qunsetenv("XDG_CACHE_HOME");
  ProgramExitStatus = 0;
}

QString TestInstalledRun::Install(const QString& kind) {
  const QString root = env->Dir() + "/root";
  QDir().mkpath(root);
  QString tree;
  if (kind == "deb") {
    const QString deb = Only("tevro-corvane_*.deb");
    if (deb.isEmpty() || !Run("dpkg-deb", {"-x", deb, root})) return {};
    tree = root + "/usr/lib/tevro-corvane";
  } else {
    const QString tgz = Only("tevro-corvane-*.tar.gz");
    if (tgz.isEmpty() || !Run("tar", {"-xzf", tgz, "-C", root})) return {};
    const QStringList top = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (top.size() != 1) return {};
    tree = root + "/" + top.front() + "/lib/tevro-corvane";
  }
  return Run("chmod", {"-R", "a-w", tree}) ? tree : QString();
}

void TestInstalledRun::wholeRunFromTheInstalledTree_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("package") << "deb";
  QTest::newRow("tarball") << "tgz";
}

void TestInstalledRun::wholeRunFromTheInstalledTree() {
  if (geteuid() != 0) QSKIP("needs root: su without a password prompt");
  QFETCH(QString, kind);
  const QString tree = Install(kind);
  QVERIFY(!tree.isEmpty());
  const QString before = ChecksumList(tree);
  QVERIFY(before.contains(DefaultPackage + "/CLIENT_DATA/setup.tevroscript"));
  env->SetProgramDirectory(tree + "/bin");

  // Signed with the key whose keyring the package build was given.
  const auto server = ServeNewerPackage(*env, "v43", NewerVersion, "success",
                                        QStringLiteral(TEVRO_TEST_PACKAGE_WORK "/signing/signing-key.gpg"));
  QVERIFY(server);

  env->CreatePages();
  QVERIFY(Password && Wait && CorvaneData);
  const QString work = env->Dir() + "/cache/tevro-corvane";
  const std::string log = env->LogText();
  QVERIFY2(log.find("] [] Working directory: " + work.toStdString() + "/bin\n") != std::string::npos, log.c_str());
  QVERIFY2(log.find("] [] Installed program in " + tree.toStdString() + ": the run works in " + work.toStdString() +
                    "\n") != std::string::npos,
           log.c_str());
  QVERIFY(log.find("] [] tevro-Corvane version: 4.3.1-1\n") != std::string::npos);

  CorvaneData->TevroVersion = "tevro 4.3";
  QVERIFY(FinishOnThePasswordPage(false, "root's password"));
  QVERIFY(Password->Authenticated);
  QVERIFY2(WaitForTheRunToEnd(), "the installation did not end");
  server->Stop();

  // The newer package was downloaded into the working tree and ran there.
  QCOMPARE(ProgramExitStatus, 0);
  const QString downloaded = "downloaded_l-tevro-server_" + NewerVersion;
  const QByteArray scriptLog = ReadAll(ScriptLogDirectory(*env) + "/tevro-corvane-l-tevro-server.log");
  QCOMPARE(scriptLog.count("run: -batch"), 1);
  // The tree is held open: root's commands start in its run directory and
  // name the package relative to it, never by the tree's path.
  QVERIFY2(scriptLog.trimmed().endsWith(("(written to ../" + downloaded + "/CLIENT_DATA/result.conf)").toUtf8()),
           scriptLog.right(300).constData());
  QCOMPARE(ReadAll(work + "/" + downloaded + "/CLIENT_DATA/result.conf"), QByteArray("success\n"));
  QVERIFY(QFile::exists(work + "/" + downloaded + "/CLIENT_DATA/properties.conf"));
  QVERIFY(QFile::exists(work + "/" + DefaultPackage + "/CLIENT_DATA/setup.tevroscript"));
  // Nothing of the installed tree changed.
  QCOMPARE(ChecksumList(tree), before);
}

void TestInstalledRun::packagedProgramStartsInItsWorkingTree_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("command");  // relative to the extracted root's top
  QTest::newRow("package: /usr/bin/tevro-corvane") << "deb"
                                                   << "usr/bin/tevro-corvane";
  QTest::newRow("tarball: bin/tevro-corvane") << "tgz"
                                              << "bin/tevro-corvane";
}

void TestInstalledRun::packagedProgramStartsInItsWorkingTree() {
  QFETCH(QString, kind);
  QFETCH(QString, command);
  const QString tree = Install(kind);
  QVERIFY(!tree.isEmpty());
  const QString before = ChecksumList(tree);
  const QString top = QDir(tree + (kind == "deb" ? "/../../.." : "/../..")).absolutePath();
  const QString work = env->Dir() + "/cache/tevro-corvane";

  // The package's log directory is a build setting of its own (the tests'
  // logs do not meet the desktop's); its newest main log is this start's.
  QDir().mkpath(PackageLogDir);
  QFile::remove(PackageLogDir + "/tevro_corvane.log");
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_CACHE_HOME", env->Dir() + "/cache");
  // The user's run lock of this start alone, not of a wizard of the machine's.
  environment.insert("XDG_STATE_HOME", env->Dir() + "/state");
  environment.insert("LANG", "de_DE.UTF-8");
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(top + "/" + command, {});
  QVERIFY(program.waitForStarted(10000));
  const QString logFile = PackageLogDir + "/tevro_corvane.log";
  const bool up = WaitFor([&] { return ReadAll(logFile).contains("] [] tevro-Corvane version: "); }, 30000);
  program.terminate();
  QVERIFY(program.waitForFinished(10000) || (program.kill(), program.waitForFinished(10000)));
  QVERIFY2(up, ReadAll(logFile).constData());

  const QByteArray log = ReadAll(logFile);
  QVERIFY2(log.contains("] [] Working directory: " + work.toUtf8() + "/bin\n"), log.constData());
  QVERIFY(log.contains("] [] Installed program in " + tree.toUtf8() + ": the run works in " + work.toUtf8()));
  QVERIFY(log.contains("] [] tevro-Corvane version: 4.3.1-1\n"));
  // The German texts came from the installed locale directory, through the
  // working tree's link.
  QVERIFY(!log.contains("not found"));
  QCOMPARE(QFileInfo(work + "/locale").symLinkTarget(), tree + "/locale");
  QVERIFY(QFileInfo(work + "/" + DefaultPackage + "/CLIENT_DATA/setup.tevroscript").isFile());
  QCOMPARE(ChecksumList(tree), before);
}

QTEST_MAIN(TestInstalledRun)
#include "test_installed_run.moc"
