/*
 * Drives a whole installation run in a test, from building a package and serving it on a loopback
 * server to closing the result page. ServeNewerPackage fills a directory below the environment's
 * temporary one, signs it and writes the server's addresses into the environment's Settings, so it
 * has to run before CreatePages hands those on. FinishOnThePasswordPage and WaitForTheRunToEnd
 * then work on the global pages Password and Wait. Failures come back as false or a null pointer.
 */
#include "support/WholeRunSupport.h"

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>

#include "tevro_corvane_unit_password.h"
#include "tevro_corvane_unit_wait.h"

namespace {

bool RunDemoTool(const QString& name, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start("sh", QStringList{QStringLiteral(TEVRO_SOURCE_DIR "/tools/demo/") + name} + args);
  // The exit status and code count only after the process has ended, so the wait is tested first;
  // a script that cannot start or takes over 60 seconds counts as failed.
  const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (!ok) qWarning("%s %s failed", qPrintable(name), qPrintable(args.join(' ')));
  return ok;
}

}  // namespace

QString ScriptLogDirectory(const TPageTestEnvironment& env) { return env.Dir() + "/scriptlog"; }

bool SignServedFiles(const QString& directory, const QString& signingKey) {
  return RunDemoTool("signing.sh", {"sign-tree", signingKey, directory});
}

std::unique_ptr<TLoopbackServer> ServeNewerPackage(TPageTestEnvironment& env, const QString& servedUnder,
                                                   const QString& version, const QString& verdict,
                                                   const QString& signingKey, const QString& say, bool withInterpreter,
                                                   double throttle) {
  const QString serve = env.Dir() + "/serve";
  QStringList package = {serve + "/" + servedUnder, version, verdict, "--archive-only"};
  if (!say.isEmpty()) package << "--say" << say;
  // The order matters: the directories exist before the tools write to them, and signing comes
  // last so that it runs over the finished tree. The first failure skips the rest.
  if (!QDir().mkpath(serve + "/v43") || !QDir().mkpath(serve + "/v42") || !QDir().mkpath(serve + "/interp") ||
      !QDir().mkpath(ScriptLogDirectory(env)) || !RunDemoTool("make-package.sh", package) ||
      (withInterpreter &&
       !RunDemoTool("make-interpreter.sh", {serve + "/interp", "4.3.1.2", "--log-dir", ScriptLogDirectory(env)})) ||
      !SignServedFiles(serve, signingKey))
    return nullptr;
  auto server = std::make_unique<TLoopbackServer>(serve.toStdString(), (env.Dir() + "/server").toStdString());
  server->ThrottleSeconds = throttle;
  if (!server->Start()) {
    qWarning("the package server did not start");
    return nullptr;
  }
  // Set in this process's environment, so that each wget started from it later inherits the
  // variable and reads the server's file.
  qputenv("WGETRC", QByteArray::fromStdString(server->WgetrcFile));
  env.Settings.PackageServerUrl43 = server->HttpsHostPath("v43/");
  env.Settings.PackageServerUrl42 = server->HttpsHostPath("v42/");
  env.Settings.ScriptInterpreterUrl = server->HttpUrl("interp/");
  return server;
}

// True means only that Finish was clicked, not that the password was accepted.
bool FinishOnThePasswordPage(bool useSudo, const QString& password) {
  Password->show();
  if (!WaitFor([] { return Password->isActiveWindow(); }, 5000)) return false;
  (useSudo ? Password->RadioBtnSudo : Password->RadioBtnRoot)->setChecked(true);
  Password->EditPassword->setText(password);
  ClickButton(Password->BtnFinish);
  return true;
}

bool WaitForTheRunToEnd() {
  // InstallationStarted is needed as well, since "not running" also holds before the run begins.
  if (!WaitFor([] { return Wait && Wait->InstallationStarted() && !Wait->InstallationRunning(); }, 180000))
    return false;
  // The result page stays until Close.
  if (WaitFor([] { return Wait->BtnClose->isVisible(); }, 5000)) ClickButton(Wait->BtnClose);
  return WaitFor([] { return VisibleTopLevels().empty(); }, 5000);
}
