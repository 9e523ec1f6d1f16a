// The installation run: fetches the script interpreter, chooses the setup
// package, runs its setup script (once more with the older package when the
// newer one failed), removes the interpreter and reports the result.
//
// The interpreter lives in a directory that root creates for the run
// (InterpreterParentDirectory/tevro-script.RANDOM, mode 0700): nothing a
// download or another user can write reaches it, it is unpacked there
// without the tarball's owners and modes, run from there once its path is
// checked, and removed there by its exact path.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IndependentMessageDisplayer.h"
#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_SignatureCheck.h"
#include "TevroLinuxInstaller_StepList.h"
#include "TevroPackageDownloader.h"
#include "tvRunCommandElevated.h"
#include "tvprogramdir.h"

/// Where an installation run fetches from and writes to: one value, made
/// from the build settings (DefaultInstallationSettings) and passed in, so
/// that a test or another front end can point the run elsewhere.
struct TInstallationSettings {
  /// Host and path, without scheme, of the setup-package directories of
  /// product versions 4.3 and 4.2.
  std::string PackageServerUrl43;
  std::string PackageServerUrl42;
  /// Put before the package URL for the download.
  std::string PackageUrlScheme = "https://";
  /// Directory URL holding tevro-script_VERSION.tar.gz.
  std::string ScriptInterpreterUrl;
  /// The log file the setup script writes.
  std::string ScriptLog;
  /// The OpenPGP keyring (absolute path) whose keys alone may sign the
  /// downloaded interpreter and setup package; empty: the keyring delivered
  /// with the program (ShippedKeyringPath, found when the run needs it).
  std::string TrustedKeyring;
  /// Root's directory of the record of the last installation run without a
  /// window (the build's TEVRO_STATE_DIR).
  std::string StateDirectory;
  /// Root's recursive download of the interpreter: at most this many MiB
  /// (wget --quota), and at most this many tarballs offered by the listing.
  uint64_t InterpreterDownloadQuotaMiB = 200;
  size_t InterpreterMaxTarballs = 4;
  /// The oldest interpreter version accepted (VersionOrder); empty: any.
  std::string MinimumInterpreterVersion;
  /// The root-owned lock that keeps the elevated parts of two runs apart
  /// (TevroLinuxInstaller_RunLock.h).
  std::string RunLockFile;
  /// Every wget of a run gives up a connection or a read after this many
  /// seconds of silence, and tries a download at most this often.
  int WgetTimeoutSeconds = 30;
  int WgetTries = 3;
  /// No file a download writes may grow beyond this many MiB (a listing,
  /// an archive, a tarball; a signature beyond SignatureLimitBytes).
  int DownloadLimitMiB = 512;
  /// Root's own directory where the interpreter tarball that passed its
  /// signature check waits, with its signature, for a retry of the run.
  std::string InterpreterCacheDirectory;
};

/// What a retry takes over from the attempt before it: the first step that
/// failed then (the steps before it ran well and are not run again) and the
/// downloads that passed their signature check, kept for it (and checked
/// again before they are used).
struct TRunResume {
  TInstallStep From = TInstallStep::PackageManager;
  /// The interpreter's tarball in Settings.InterpreterCacheDirectory.
  std::string KeptInterpreter;
  /// The setup package's archive beside the run directory (KeptPrefix).
  std::string KeptPackage;
  /// The attempt before used the newer package from the package server
  /// (false: the default package alone, nothing to fetch again).
  bool UsedDownload = true;
  /// Which attempt this one is (2 for the first retry).
  int Attempt = 2;
};

/// The build's settings: PackageServerUrl43, PackageServerUrl42,
/// ScriptInterpreterRepository, HTTPS, the script log
/// /var/log/tevro-corvane-l-tevro-server.log, an empty TrustedKeyring (the
/// keyring delivered with the program), the build's state directory, the
/// interpreter download's quota and tarball count, the minimum interpreter
/// version, the run lock and wget's limits (TEVRO_RUN_LOCK_FILE,
/// TEVRO_WGET_TIMEOUT_SECONDS, TEVRO_WGET_TRIES, TEVRO_DOWNLOAD_LIMIT_MIB).
TInstallationSettings DefaultInstallationSettings();

/// The limits of every wget of a run under `settings`.
TWgetLimits WgetLimitsOf(const TInstallationSettings& settings);

/// PackageServerUrl43 for exactly "tevro 4.3", PackageServerUrl42 for any
/// other product text.
const std::string& PackageServerUrlFor(const TInstallationSettings& settings, const std::string& tevroVersion);

class TInstallationScriptExecuter {
  // First, so that they exist before anything that reports to them.
  /// The run's own list of its steps, told everything the run reports.
  TStepList steps_;
  /// The caller's progress and the run's list.
  TProgressTee watchers_;

public:
  /// Creates the elevated runner (password, useSudo, "/bin/sh", "-c") and
  /// the message displayer on `progress` (not owned), which watches the run:
  /// the run reports its texts, steps and end to it, and installs it for the
  /// commands it runs. Keeps `settings`, takes the host paths in use
  /// (Paths) and loads this module's translations.
  TInstallationScriptExecuter(const std::string& password, bool useSudo, const std::string& packageManagerCommand,
                              const std::string& packageName, const std::string& packageUrl, TProgress& progress,
                              const TInstallationSettings& settings = DefaultInstallationSettings());
  virtual ~TInstallationScriptExecuter();
  TInstallationScriptExecuter(const TInstallationScriptExecuter&) = delete;
  TInstallationScriptExecuter& operator=(const TInstallationScriptExecuter&) = delete;

  /// Chooses the package for the coming script run (SelectPackageDirectory).
  virtual void PrepareInstallation();
  /// Shows the "Installing" text for the chosen package.
  virtual void RunInstallationScript();
  virtual bool ShouldTryOlderVersion() = 0;
  virtual void ReportResult() = 0;
  /// Texts the log must never show; registered at the start of the run.
  virtual std::vector<std::string> ConfidentialTexts() const;

  /// The whole run. An error inside it (a file that cannot be written or
  /// read, an interpreter without a good signature, see FailRun) makes the
  /// run fail: the remaining passes are left out, but it still cleans up and
  /// reports. So does the answer No to the log question: the run stops,
  /// removes the interpreter and reports the failure. A stop of the run (a
  /// signal, the user's Stop: TRunInterrupted from a runner) is taken
  /// (TakeStop): the steps that ran are marked failed with a note, the
  /// interpreter is removed, and the failure is reported without a dialog
  /// (StoppedBy).
  void Execute();
  /// The steps of the run so far, as the progress page lists them.
  const TStepList& RunSteps() const { return steps_; }
  /// Set for a retry: where it starts and what it takes over; the log gets
  /// a header line of its own.
  std::optional<TRunResume> Resume;
  /// What this attempt kept for a retry (see TRunResume); empty: nothing.
  std::string KeptInterpreter;
  std::string KeptPackage;
  /// Whether this attempt used the newer package from the package server.
  bool UsedDownload = false;
  /// A step the retry does not run again (before Resume->From).
  bool DoneBefore(TInstallStep step) const;
  /// Once a run has succeeded the kept downloads are not needed: removed.
  void ForgetKeptDownloads();
  /// Logs "Error in the installation run: " + `error` at level 3 and marks
  /// the run as failed (RunError): no further script pass starts.
  void FailRun(const std::string& error);
  /// Removes what earlier runs whose process is gone left: root's
  /// interpreter directories and the private download directories
  /// (TevroLinuxInstaller_Leftovers.h). The first thing a run does.
  void RemoveLeftovers();
  /// `text` with the held run directory ("/proc/self/fd/N") named by its
  /// path, for the log.
  std::string NamedForLog(const std::string& text) const;
  /// The package-manager steps, then FetchScriptInterpreter.
  void GetScriptInterpreter();
  /// Root's directory for the interpreter, the download and the unpacking;
  /// true when the tarball was unpacked there. The newest tarball by the
  /// version-aware order is taken; one older than
  /// Settings.MinimumInterpreterVersion, or without an accepted signature
  /// (see CheckInterpreterSignature), is not unpacked, the run fails
  /// (RunError) before anything else is run as root, and the step's note
  /// says why.
  bool FetchScriptInterpreter();
  /// Fetches the signature published beside `tarball` into the interpreter's
  /// directory (unless `fetchSignature` is false: a kept one lies there) and
  /// lets root check it there with gpgv and Settings.TrustedKeyring alone;
  /// the verdict (JudgeGpgvStatus) says whether it is accepted, else why not.
  TSignatureVerdict CheckInterpreterSignature(const std::string& tarball, bool fetchSignature = true);
  /// Unpacks `tarball` in InterpreterDirectory as root.
  bool UnpackInterpreter(const std::string& tarball);
  /// Keeps the tarball that passed its check, with its signature, in
  /// Settings.InterpreterCacheDirectory for a retry (KeptInterpreter).
  void KeepInterpreter(const std::string& tarball);
  /// A retry: the kept tarball into InterpreterDirectory, its signature
  /// checked again, unpacked; false when it is not there or not good.
  bool UseKeptInterpreter(const std::string& tarball);
  /// Settings.TrustedKeyring, or the keyring delivered with the program of
  /// Paths.
  std::string TrustedKeyring() const;
  void TryOlderVersion();
  void RemoveScriptInterpreter();
  /// Takes a stop that `signal` asked for (0: the user's Stop): logs where
  /// the run was, notes it at every running step and ends them as failed.
  void NoteStop(int signal);
  void ShowInstallationResult(const std::string& resultLine, const std::string& product, const std::string& scriptLog);
  void SelectPackageDirectory();
  /// The interpreter inside InterpreterDirectory.
  std::string InterpreterPath() const;
  /// True when the interpreter is there as a regular file reached through
  /// real directories inside InterpreterDirectory (root checks it right
  /// before each start); otherwise a level-3 line and false.
  bool InterpreterReady();

  std::unique_ptr<TRunCommandElevated> ElevatedRunner;
  std::string PackageManagerCommand;
  std::string ScriptDirectory;
  std::string CommandOutput;
  std::string PackageName;
  std::string PackageUrl;
  bool UseLatestPackage = false;
  bool UseOlderPackage = false;
  std::string DefaultPackageDir;
  std::string DownloadedPackageDir;
  std::string ChosenPackageDir;
  std::string DefaultVersion;
  std::string DownloadedVersion;
  std::vector<std::string> Properties;
  std::unique_ptr<TIndependentMessageDisplayer> MessageDisplayer;
  /// Who watches the run (MessageDisplayer's progress): the caller's
  /// progress and the run's own list of steps.
  TProgress& Progress;
  /// The places on the host the run uses: its run directory (the working
  /// directory of the run, whose "../" holds the setup packages and takes
  /// the downloads) and the program's directory (the shipped keyring). Those
  /// in use at construction (HostPaths) unless the caller sets others.
  THostPaths Paths;

  /// The interpreter's repository, the package URL's scheme, the script log.
  const TInstallationSettings Settings;
  /// Set when an error inside the run made it fail (reported as failed).
  bool RunError = false;
  /// The verdict, set by ShowInstallationResult: true for a result line
  /// other than "failed". False before.
  bool Succeeded = false;
  /// Whether the last pass of the setup script succeeded (set by
  /// RunInstallationScript): the retry's outcome.
  bool ScriptSucceeded = false;
  /// Root's private directory holding the interpreter; empty until made.
  std::string InterpreterDirectory;
  /// Set once a tarball that passed its signature check was handed to tar.
  bool InterpreterUnpacked = false;
  /// Why the newer package took no part (the note of its download or
  /// unpacking); empty when it did or when there was none.
  std::string NewerNotUsed;
  /// The package directory whose script failed before the retry; empty
  /// without a retry.
  std::string FailedFirst;
  /// The run was stopped before its end: the signal that asked (0: the
  /// user's Stop); -1 when it was not.
  int StoppedBy = -1;
  /// The step that ran when the run was stopped (with StoppedBy).
  TInstallStep StoppedAt = TInstallStep::PackageManager;
  /// A setup script had started when the run was stopped.
  bool ScriptStarted = false;
  /// The setup script was running when the run was stopped.
  bool StoppedInScript = false;
  /// Whether ShowInstallationResult shows its message in the modal result
  /// dialog (as it always did); a caller that shows it itself clears it.
  bool ShowResultDialog = true;
  /// The result dialog's text, set by ShowInstallationResult.
  std::string ResultMessage;
};

/// Where root makes the interpreter's directory: writable by root alone,
/// on the root file system (not a tmpfs that may forbid running programs).
inline constexpr const char* InterpreterParentDirectory = "/root";

/// How long the removal of the interpreter may take after a stop, in ms.
inline constexpr int RemovalAfterStopMs = 60000;

/// Thrown inside a run when the user answers No to the log question; the run
/// stops as a failed one. Not a std::exception, so that no handler for
/// ordinary errors on the way takes it.
struct TRunStopped {};

/// The text root's shell runs for the setup script's `command` (shell text),
/// so that neither the wizard's end nor its terminal can kill the script
/// half-way: the script runs in a session of its own, without a controlling
/// terminal, its output going to `interpreterDirectory`/setup-output, which
/// tail follows onto root's standard output, the wizard's pipe (tail alone
/// dies should that pipe break). SIGTERM, SIGINT and SIGHUP to root's shell
/// (sudo and su pass the wizard's stop on) end the script's whole process
/// group. When the script has ended and the process of `owner` ("PID
/// START") is gone, a line saying so goes into `scriptLog` and the
/// interpreter directory is removed. Root's shell exits with the script's
/// status.
std::string SupervisedScriptCommand(const std::string& command, const std::string& interpreterDirectory,
                                    const std::string& scriptLog, const std::string& owner);

/// What stopped a run, as the user is told: "SIGINT", "SIGTERM", "SIGHUP",
/// or the Stop button's caption for 0 (the page's Stop).
std::string StopCauseText(int signal);

/// Byte-wise order of two version texts, the package's rule: true when a <= b.
bool VersionNotGreater(const std::string& a, const std::string& b);

/// True for a regular file of this process's user with a single link: the
/// only kind of properties.conf or result.conf that is written again.
bool IsOwnSingleFile(const struct stat& info);
/// Hands `path` to the wizard's user: anything else at `path` than a regular
/// file of the user's own with one link (a symbolic link, a FIFO, another
/// user's file, a second name of a file) is removed first, never followed
/// (by root when the directory is root's; a directory only when it is
/// empty), with a level-3 line; what cannot be removed is refused (false,
/// the reason in `error`) before root touches anything. Then, when nothing
/// is there, root creates it with mode 0600 ("umask 077 && touch"); then
/// "chown -c -h USER", USER being the running user's login name. Root's
/// commands name `path` as PathForChild gives it for the runner's working
/// directory. Their results are only logged.
bool PrepareWritableFile(const std::string& path, TRunCommandElevated& runner, std::string& error);
/// Writes "failed" + LF into scriptDirectory + "result.conf"; false, with the
/// reason in `error`, when the file cannot be written.
bool PresetResultFile(const std::string& scriptDirectory, TRunCommandElevated& runner, std::string& error);
/// Bytes of result.conf that are read at most: its first line is all that
/// counts, and a verdict ("failed" or anything else) is decided within them.
inline constexpr size_t ResultFileReadLimit = 4096;
/// The first line of scriptDirectory + "result.conf" (ended by LF, CR LF or
/// CR, within its first ResultFileReadLimit bytes) into `firstLine`; false,
/// with the reason in `error`, when the file is missing, a symbolic link,
/// not a regular file (a FIFO is not waited for), unreadable or has no line.
bool ReadResultFile(const std::string& scriptDirectory, std::string& firstLine, std::string& error);
/// Creates or replaces `path` with mode 0600 set before anything is written
/// (no symbolic link followed, only a regular file) and writes each line
/// followed by LF; false, with the reason in `error`, on failure (a file cut
/// short by a failed write is emptied).
bool WritePrivateLines(const std::string& path, const std::vector<std::string>& lines, std::string& error);
/// The same for a file handed over by PrepareWritableFile: refused unless
/// it is a regular file of the user's own with a single link when opened.
bool WriteHandedOverFile(const std::string& path, const std::vector<std::string>& lines, std::string& error);
