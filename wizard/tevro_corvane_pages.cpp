#include "tevro_corvane_pages.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "DistributionInfo.h"
#include "TevroLinuxInstaller_BaseForm.h"
#include "TevroLinuxInstaller_Display.h"
#include "TevroLinuxInstaller_QtDialogs.h"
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
#include "tevrocorvane_Catalogues.h"
#include "tevrocorvane_CommandLine.h"
#include "tevrocorvane_Installation.h"
#include "tevrocorvane_Unattended.h"
#include "tvcoredump.h"
#include "tvuserdialogs.h"

TCorvane* Corvane = nullptr;
TQuery* Query = nullptr;
TQuery2* Query2 = nullptr;
TQuery4* Query4 = nullptr;
TQuery5_dhcp* Query5_dhcp = nullptr;
TQuery6* Query6 = nullptr;
TOverview* Overview = nullptr;
TPassword* Password = nullptr;
TDistribution* Distribution = nullptr;
TWait* Wait = nullptr;
TInstallationSettings WizardInstallationSettings = DefaultInstallationSettings();

void CreatePages(const TInstallationSettings& settings) {
  RegisterWizardCatalogues();
  WizardInstallationSettings = settings;
  Corvane = new TCorvane();
  Query = new TQuery();
  Query2 = new TQuery2();
  Query4 = new TQuery4();
  Query5_dhcp = new TQuery5_dhcp();
  Query6 = new TQuery6();
  Overview = new TOverview();
  Password = new TPassword();
  Distribution = new TDistribution();
  Wait = new TWait();
}

namespace {
// Takes the pointer by reference so that the global itself becomes null; deleting a null pointer
// does nothing, so a repeated call is harmless.
template <typename T>
void DeletePage(T*& page) {
  delete page;
  page = nullptr;
}
}  // namespace

// Runs in the reverse order of CreatePages.
void DestroyPages() {
  DeletePage(Wait);
  DeletePage(Distribution);
  DeletePage(Password);
  DeletePage(Overview);
  DeletePage(Query6);
  DeletePage(Query5_dhcp);
  DeletePage(Query4);
  DeletePage(Query2);
  DeletePage(Query);
  DeletePage(Corvane);
}

namespace {

QtMessageHandler ToolkitMessageHandler = nullptr;

/// While the toolkit starts: its fatal error (no display it can open) ends the
/// program with status 1 and one sentence instead of an abort.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (ToolkitMessageHandler != nullptr) {
      ToolkitMessageHandler(type, context, message);
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
    return;
  }
  std::fprintf(stderr, "%s\n", DisplayRefusedMessage);
  std::fflush(nullptr);
  // Returning from a fatal message would let Qt abort. _Exit skips exit handlers and static
  // destructors, and need not flush streams, hence the fflush before it.
  std::_Exit(1);
}

}  // namespace

int WizardMain(int argc, char** argv, const TInstallationSettings& settings) {
  // Before any password can be typed.
  ForbidCoreDumps();
  if (!GraphicalDisplayReachable(DisplayEnvironmentOfProcess(argc, argv))) {
    std::fprintf(stderr, "%s\n", NoDisplayMessage);
    return 1;
  }
  // The distribution detection's commands start now and run while the
  // toolkit starts; the welcome page's data object takes their results as
  // it detects the distribution, and logs them there as always.
  std::optional<TCommandsStartedAhead> detection(std::in_place, DetectionCommands());
  // Qt 6 scales every window for the screen's pixel density on its own;
  // keep fractional factors as the screen reports them.
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  ToolkitMessageHandler = qInstallMessageHandler(StartupMessageHandler);
  QApplication app(argc, argv);
  qInstallMessageHandler(ToolkitMessageHandler);
  QApplication::setApplicationName(QStringLiteral("tevro-Corvane Gui"));
  LimitApplicationFontToPageDesign();
  UseVisibleFocusFrames();

  TQtUserDialogs dialogs;
  SetUserDialogs(&dialogs);
  EndProgramWhenLogAbandoned();

  CreatePages(settings);
  detection.reset();
  if (!AnotherRunHolder().empty()) {
    // A second wizard of this user changes nothing of the first one's.
    UserDialogs().ShowMessage(AnotherRunText(AnotherRunHolder()));
    DestroyPages();
    SetUserDialogs(nullptr);
    return 1;
  }
  Corvane->show();
  QApplication::exec();

  DestroyPages();
  SetUserDialogs(nullptr);
  return ProgramExitStatus;
}

int ProgramMain(int argc, char** argv, const TInstallationSettings& settings) {
  // Before any password is read or typed.
  ForbidCoreDumps();
  // In every mode: no child of the program inherits a password variable.
  const TSecretVariables variables = TakeSecretVariables();
  RegisterWizardCatalogues();
  TCommandLine commandLine;
  std::string error;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!ParseCommandLine(arguments, commandLine, error)) {
    std::fprintf(stderr, "tevro-corvane: %s\nUsage: tevro-corvane --help\n", error.c_str());
    RefusedCommandLineEvent(arguments, error);
    return ExitUsage;
  }
  if (commandLine.Mode != TProgramMode::Wizard) return RunWithoutWindow(commandLine, settings, variables);
  return WizardMain(argc, argv, settings);
}
