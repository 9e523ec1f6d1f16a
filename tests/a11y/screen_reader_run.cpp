// A demo installation through the wizard's pages on a real display, for the
// screen-reader test (test_screen_reader.py), which listens on the
// accessibility bus meanwhile: from the password page's Finish to the end of
// the run, against a package server on loopback, with the program's real
// message boxes, which the listener closes as a user would. The distribution
// (OracleServer 8.9) has no package-manager command.
//
// Usage: screen_reader_run success|failure
//   success: the newer package installs; failure: no interpreter is served.
// Prints one line "step: TITLE" for each row of the progress page at the end
// (its name as the page shows it) and "result: OK" once the run and its
// result box are over. Exit status 0, 77 without root (su must ask nothing),
// 1 when the run did not end in time.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "TevroLinuxInstaller_Accessibility.h"
#include "TevroLinuxInstaller_QtDialogs.h"
#include "support/PageTestSupport.h"
#include "support/WholeRunSupport.h"
#include "tevro_corvane_unit_wait.h"
#include "tevrocorvane_QueryData.h"

namespace {

bool MakeDefaultPackage(const QString& tree) {
  for (const QString& old : QDir(tree).entryList({"l-tevro-server_*", "downloaded_*"}, QDir::Dirs))
    QDir(tree + "/" + old).removeRecursively();
  QProcess make;
  make.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  make.start("sh", {QStringLiteral(TEVRO_SOURCE_DIR "/tools/demo/make-package.sh"), tree, "4.3.1.5-1", "failed",
                    "--dir-only"});
  return make.waitForFinished(60000) && make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0;
}

bool ResultBoxShown() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible()) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tevro-Corvane Gui"));
  const bool success = argc > 1 && std::string(argv[1]) == "success";
  if (geteuid() != 0) {
    std::fprintf(stderr, "needs root: su must ask for no password\n");
    return 77;
  }
  int status = 1;
  {
    TPageTestEnvironment env;
    env.SetDistribution("OracleServer", "8.9");
    const QString bin = env.MakeProgramTree(true);
    if (!MakeDefaultPackage(QDir(bin + "/..").absolutePath())) return 1;
    env.SetProgramDirectory(bin);
    const auto server =
        ServeNewerPackage(env, "v43", "4.3.1.6-1", "success",
                          QStringLiteral(TEVRO_BINARY_DIR "/demo/signing/signing-key.gpg"), QString(), success, 1.0);
    if (!server) return 1;
    env.Settings.ScriptLog = (ScriptLogDirectory(env) + "/tevro-corvane-l-tevro-server.log").toStdString();
    env.CreatePages();
    CorvaneData->TevroVersion = "tevro 4.3";
    TQtUserDialogs dialogs;
    SetUserDialogs(&dialogs);
    if (FinishOnThePasswordPage(false, QStringLiteral("any")) &&
        WaitFor([] { return Wait->InstallationStarted() && !Wait->InstallationRunning() && !ResultBoxShown(); },
                180000)) {
      for (const TWaitStepRow& row : Wait->StepRows)
        std::printf("step: %s\n", qPrintable(SpokenText(row.Name->text().section('\n', 0, 0))));
      std::printf("result: OK\n");
      status = 0;
    }
    std::fflush(stdout);
    SetUserDialogs(&env.Dialogs);
  }
  return status;
}
