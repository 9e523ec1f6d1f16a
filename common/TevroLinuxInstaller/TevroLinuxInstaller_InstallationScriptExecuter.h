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
#include <string>
#include <vector>

#include "IndependentMessageDisplayer.h"
#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_SignatureCheck.h"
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
  /// Root's recursive download of the interpreter: at most this many MiB
  /// (wget --quota), and at most this many tarballs offered by the listing.
  uint64_t InterpreterDownloadQuotaMiB = 200;
  size_t InterpreterMaxTarballs = 4;
  /// The oldest interpreter version accepted (VersionOrder); empty: any.
  std::string MinimumInterpreterVersion;
};

/// The build's settings: PackageServerUrl43, PackageServerUrl42,
/// ScriptInterpreterRepository, HTTPS, the script log
/// /var/log/tevro-corvane-l-tevro-server.log, an empty TrustedKeyring (the
/// keyring delivered with the program), the interpreter download's quota and
/// tarball count and the minimum interpreter version.
TInstallationSettings DefaultInstallationSettings();

/// PackageServerUrl43 for exactly "tevro 4.3", PackageServerUrl42 for any
/// other product text.
const std::string& PackageServerUrlFor(const TInstallationSettings& settings, const std::string& tevroVersion);

class TInstallationScriptExecuter {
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
  /// removes the interpreter and reports the failure.
  void Execute();
  /// Logs "Error in the installation run: " + `error` at level 3 and marks
  /// the run as failed (RunError): no further script pass starts.
  void FailRun(const std::string& error);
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
  /// directory and lets root check it there with gpgv and
  /// Settings.TrustedKeyring alone; the verdict (JudgeGpgvStatus) says
  /// whether it is accepted, else why not.
  TSignatureVerdict CheckInterpreterSignature(const std::string& tarball);
  /// Settings.TrustedKeyring, or the keyring delivered with the program of
  /// Paths.
  std::string TrustedKeyring() const;
  void TryOlderVersion();
  void RemoveScriptInterpreter();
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
  /// Who watches the run (MessageDisplayer's progress).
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
};

/// Where root makes the interpreter's directory: writable by root alone,
/// on the root file system (not a tmpfs that may forbid running programs).
inline constexpr const char* InterpreterParentDirectory = "/root";

/// Thrown inside a run when the user answers No to the log question; the run
/// stops as a failed one. Not a std::exception, so that no handler for
/// ordinary errors on the way takes it.
struct TRunStopped {};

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
