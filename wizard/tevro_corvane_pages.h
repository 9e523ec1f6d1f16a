// The wizard's ten page windows and the program's main function.
#pragma once

#include "TevroLinuxInstaller_InstallationScriptExecuter.h"

/// The installation settings of the pages: what CreatePages was given (the
/// build's before). The overview's checks and the wait page's run both take
/// them, so that the checks ask the servers the run fetches from.
extern TInstallationSettings WizardInstallationSettings;

/// Creates the pages in their order: Corvane (which runs the start-up),
/// Query, Query2, Query4, Query5_dhcp, Query6, Overview, Password,
/// Distribution, Wait; the installation run takes `settings`
/// (WizardInstallationSettings). Needs a QApplication.
void CreatePages(const TInstallationSettings& settings = DefaultInstallationSettings());
/// Deletes the pages in reverse order and sets their globals to null (tests;
/// the program keeps its pages until it ends).
void DestroyPages();

/// The wizard: application title, high-DPI scaling, the pages (their
/// installation run takes `settings`), the event loop. Returns
/// ProgramExitStatus after the main window closed.
int WizardMain(int argc, char** argv, const TInstallationSettings& settings = DefaultInstallationSettings());

/// The program: without an option of its own the wizard; with --answers,
/// --check, --help or --version the run without a window; a usage error is
/// said on standard error with exit status 2.
int ProgramMain(int argc, char** argv, const TInstallationSettings& settings = DefaultInstallationSettings());
