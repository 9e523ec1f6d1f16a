// The wizard's steps that are not widgets: start-up, the distribution check
// and the installation run (the proof of root rights is ProveRootRights of
// tvRunCommandElevated.h). The pages call them at
// their points of the page sequence; a run without a window calls the same.
// None of them ends the program: the page or ProgramMain that called does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DistributionInfo.h"
#include "TevroLinuxInstaller_InstallationScriptExecuter.h"
#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_StepList.h"
#include "tvRunCommandElevated.h"
#include "tvprogramdir.h"

class TCorvaneData;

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
/// empty version parts), an empty line at level 0; then what runs whose
/// process is gone left in the working tree is removed. First of all it
/// takes the user's own run lock (UserRunLockPath): when another process of
/// the user holds it, nothing is touched (no working tree, no log) and the
/// result is false, AnotherRunHolder naming that process.
bool OpenProgramLog();
/// The user's own run lock: run.lock in the state directory.
std::string UserRunLockPath();
/// Who held the user's run lock when OpenProgramLog gave false; empty else.
const std::string& AnotherRunHolder();
/// Lets the user's run lock go (the end of a test's pages).
void ReleaseUserRunLock();
/// "Another installation is running on this computer (HOLDER)..." in the
/// current language.
std::string AnotherRunText(const std::string& holder);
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
/// (UserDialogs) and returns true; the caller then ends the program with
/// exit status 1. False, and nothing shown, for a supported distribution.
bool RefuseUnsupportedDistribution(const TDistributionInfo& info);

// --- the installation (the wait page's activation) ---

/// One installation run, as its caller builds it (the wait page from the
/// wizard's pages and CorvaneData, the run without a window from its answers
/// file, a test from its fixtures): everything the run depends on.
struct TInstallationRun {
  /// Where the run fetches from and writes to.
  TInstallationSettings Settings;
  /// The places on the host: the run works in their run directory, whose
  /// "../" holds the setup packages, and trusts the keyring beside their
  /// program's directory (unless Settings name one).
  THostPaths HostPaths;
  /// The answers (not owned); null: nothing to install.
  const TCorvaneData* Data = nullptr;
  /// The secrets: the password that sudo (UseSudo) or su asks for. The
  /// answers' passwords come with Data; all of them are masked everywhere
  /// but in properties.conf.
  std::string ElevationPassword;
  bool UseSudo = true;
  /// Who watches the run (not owned): its texts, steps, commands and end;
  /// null: nobody.
  TProgress* Progress = nullptr;
  /// The run shows its result in the modal result dialog (UserDialogs); a
  /// caller that shows TInstallationResult::ResultMessage itself clears it.
  bool ShowResultDialog = true;
  /// A retry of an earlier attempt (RetryAfter): where it starts and the
  /// downloads it takes over.
  std::optional<TRunResume> Resume;
};

/// What came of a run.
struct TInstallationResult {
  /// The verdict: result.conf's first line was not "failed" and no error
  /// stopped the run.
  bool Succeeded = false;
  /// The product installed, TevroVersion of the answers ("tevro 4.3").
  std::string Product;
  /// The package directory of the last script pass
  /// ("downloaded_l-tevro-server_4.3.1.6-1"); empty when none ran.
  std::string Package;
  /// The setup script's log, and the wizard's log as the user is shown it
  /// (ShownProgramLogName; empty when the wizard had no log file).
  std::string ScriptLog;
  std::string ProgramLog;
  /// The result dialog's text (whether or not the run showed it).
  std::string ResultMessage;
  /// The run's own part file of the wizard's log (which rotation does not
  /// move), the distribution it ran for ("name release"), its run directory
  /// and the package directory of its last script pass, by their paths.
  std::string PartLog;
  std::string Distribution;
  std::string RunDirectory;
  std::string ScriptDirectory;
  /// The steps that failed, as the progress page lists them: each with its
  /// detail and the output of its failed command (masked), in run order.
  std::vector<TStepRow> FailedSteps;
  /// Every step of the run in its order, with its outcome, time and notes.
  std::vector<TStepRow> Steps;
  /// The run was stopped before its end (SIGINT, SIGTERM or SIGHUP, or the
  /// user's Stop): the signal, 0 for Stop; -1 when it was not.
  int StoppedBy = -1;
  /// The step that ran when it was stopped, and whether a setup script had
  /// started or was running then.
  TInstallStep StoppedAt = TInstallStep::PackageManager;
  bool ScriptStarted = false;
  bool StoppedInScript = false;
  /// Another run held the root-owned lock of the elevated part (its holder,
  /// see TRunLock): nothing of this run was done.
  std::string AnotherRun;
  /// Which attempt of the run this was (1, then 2 for the first retry).
  int Attempt = 1;
  /// The downloads kept for a retry (TRunResume), and whether the newer
  /// package of the package server took part.
  std::string KeptInterpreter;
  std::string KeptPackage;
  bool UsedDownload = false;

  /// The program's exit status for this result: 0 or 1 (the wizard's; the
  /// run without a window tells a stop apart, ExitInterrupted).
  int ExitStatus() const { return Succeeded ? 0 : 1; }
  bool Stopped() const { return StoppedBy >= 0; }
};

/// The first step that failed in `result`, in the order of the run; none
/// when no step failed.
std::optional<TInstallStep> FirstFailedStep(const TInstallationResult& result);
/// What a retry of the run of `result` takes over: it starts at the first
/// failed step (from the start when none failed) with the downloads kept.
TRunResume RetryAfter(const TInstallationResult& result);

/// The one sentence that says what a stopped run did and did not do: the
/// setup script had not started (nothing installed), was ended part-way (the
/// server may be partly set up), or had ended; the interpreter and partial
/// downloads were removed. In the current language.
std::string StoppedRunSentence(const TInstallationResult& result);

/// The whole installation run of `run`: the package server of its answers'
/// product version, the package-manager command of their distribution, the
/// settings' URLs and script log, the result dialog (UserDialogs). Reads no
/// other state of the wizard and leaves the program's exit status alone.
/// SIGINT, SIGTERM and SIGHUP stop it meanwhile (TStopOnSignals): it cleans
/// up and returns the result of a stopped run. Before its first command it
/// takes the root-owned run lock of Settings.RunLockFile; when another
/// process holds it, nothing is done (AnotherRun).
TInstallationResult RunServerInstallation(const TInstallationRun& run);

// --- the end of the program ---

/// The exit status the wizard's pages set for the program's normal end: 0,
/// or 1 after the wait page's run failed (the immediate exits pass theirs to
/// ExitProgram). The installation run neither reads nor writes it.
extern int ProgramExitStatus;

/// From now on the answer No to the log question, outside an installation
/// run, ends the program at once with exit status 0 (UserDialogs'
/// ExitProgram). The wizard's start calls it.
void EndProgramWhenLogAbandoned();
