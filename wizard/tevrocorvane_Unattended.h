// The program without a window: --help, --version, --check FILE and
// --answers FILE. The answers come from an answers file instead of the
// pages; start-up, the distribution check, the proof of root rights, the
// installation run, the log and the masking of secrets are the wizard's own
// functions. Progress lines go to standard output instead of the wait page.
// Nothing here starts the toolkit, so no display is needed.
#pragma once

#include <string>
#include <vector>

#include "TevroLinuxInstaller_InstallationScriptExecuter.h"
#include "tevrocorvane_CommandLine.h"

class TCorvaneData;

/// Runs `commandLine` (any mode but Wizard) and returns the exit status
/// (the table of tevrocorvane_CommandLine.h). The passwords not given by a
/// file come from `variables` (TakeSecretVariables). Messages go to standard
/// error; progress lines, the --check listing and the checks, or with
/// --progress=json the events (tevrocorvane_RunEvents.h), to standard output.
/// --answers checks first (a failed check stops it unless --install-anyway),
/// then proves root rights, then installs unless root's record says the
/// same is installed (unless --force), and records the run.
int RunWithoutWindow(const TCommandLine& commandLine, const TInstallationSettings& settings,
                     const TSecretVariables& variables);

/// A command line that ParseCommandLine refused but that asks for
/// --progress=json: its one event, the result with exit status 2 and
/// `error`, on standard output, so that a program driving the run always
/// gets a result. Nothing for any other command line.
void RefusedCommandLineEvent(const std::vector<std::string>& arguments, const std::string& error);

/// What --check prints: "properties.conf:", the 21 lines the run would
/// write with every registered secret masked as the log masks it, and
/// "package server: " with the URL of the package server of the product
/// version.
std::vector<std::string> CheckListing(const TCorvaneData& data, const TInstallationSettings& settings);

/// The version line the log starts with ("tevro-Corvane version: " and the
/// version parts of "../version.txt" beside the program's directory), as
/// --version prints it.
std::string ProgramVersionLine();
