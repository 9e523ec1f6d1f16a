// The wizard's steps that are not widgets: start-up, the distribution check
// and the installation run (the proof of root rights is ProveRootRights of
// tvRunCommandElevated.h). The pages call them at
// their points of the page sequence; a run without a window calls the same.
#pragma once

#include <string>
#include <vector>

#include "DistributionInfo.h"
#include "TevroLinuxInstaller_InstallationScriptExecuter.h"
#include "tvRunCommandElevated.h"

/// The setup package the wizard installs the server with.
inline constexpr const char* ServerPackageName = "l-tevro-server";

// --- start-up, in this order (the welcome page's creation) ---

/// LanguageObject with the program's two locale directories, replacing an
/// earlier one; its language code is "en" until the caller sets it.
void CreateLanguageObject();
/// The program's log "tevro_corvane.log" (which makes the run directory the
/// working directory: the program's own directory, or for an installed copy
/// its per-user working tree, UseWorkingTreeIfInstalled, whose lines follow
/// the log's first ones), an empty line at level 0, the version
/// line from "../version.txt" at level 1 (a missing file: a level-3 line and
/// empty version parts), an empty line at level 0.
void OpenProgramLog();
/// CorvaneData, replacing an earlier one; its creation detects the
/// distribution.
void CreateInstallationData();

/// The version line logged at start from the lines of "../version.txt".
std::string VersionLogLine(const std::vector<std::string>& versionFileLines);
/// The lines of the version file at `path`; false (and no lines) when it
/// cannot be read.
bool ReadVersionFile(const std::string& path, std::vector<std::string>& lines);

// --- the distribution (the distribution page's Next) ---

/// Name and release from an edited field text: split at the first blank; a
/// text without a blank gives an empty name and the whole text as release.
void SplitDistributionText(const std::string& text, std::string& name, std::string& release);
/// Sets the distribution from `text` when it differs from the detected
/// "name release" (the same text changes nothing).
void ApplyDistributionText(TDistributionInfo& info, const std::string& text);
/// When `info` is not supported: shows rsnosupport with the supported list
/// (UserDialogs), releases the log and CorvaneData and ends the program with
/// exit status 1. Returns only for a supported distribution.
void RefuseUnsupportedDistribution(const TDistributionInfo& info);

// --- the installation (the wait page's activation) ---

/// The whole installation run for the current CorvaneData with this
/// password and mode: the package server of its product version, the
/// package-manager command of its distribution, the settings' URLs and
/// script log; the run's texts and steps go to the installed progresses.
/// Returns the program's exit status after the run (ProgramExitStatus).
int RunServerInstallation(const std::string& password, bool useSudo, const TInstallationSettings& settings);
