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

#include <memory>
#include <string>
#include <vector>

#include <exception>

#include "IndependentMessageDisplayer.h"
#include "TevroLinuxInstaller_Progress.h"
#include "TevroSettings.h"
#include "tvRunCommandElevated.h"

class TInstallationScriptExecuter {
public:
  /// Creates the elevated runner (password, useSudo, "/bin/sh", "-c"), takes
  /// ownership of `messageDisplayer` and loads this module's translations.
  TInstallationScriptExecuter(const std::string& password, bool useSudo,
                              const std::string& packageManagerCommand,
                              const std::string& packageName, const std::string& packageUrl,
                              TIndependentMessageDisplayer* messageDisplayer);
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

  /// The whole run. Errors inside it (files that cannot be written or read)
  /// are logged at level 3 and make the run fail; it still cleans up and
  /// reports. So does the answer No to the log question: the run stops,
  /// removes the interpreter and reports the failure.
  void Execute();
  /// The package-manager steps, then FetchScriptInterpreter.
  void GetScriptInterpreter();
  /// Root's directory for the interpreter, the download and the unpacking;
  /// true when the tarball was unpacked there.
  bool FetchScriptInterpreter();
  void TryOlderVersion();
  void RemoveScriptInterpreter();
  void ShowInstallationResult(const std::string& resultLine, const std::string& product,
                              const std::string& scriptLog);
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

  /// Directory URL holding tevro-script_VERSION.tar.gz (tests point it at a
  /// loopback server).
  std::string ScriptInterpreterUrl = ScriptInterpreterRepository;
  /// Scheme put before PackageUrl for the package download.
  std::string PackageUrlScheme = "https://";
  /// Set when an error inside the run made it fail (reported as failed).
  bool RunError = false;
  /// Root's private directory holding the interpreter; empty until made.
  std::string InterpreterDirectory;
};

/// Where root makes the interpreter's directory: writable by root alone,
/// on the root file system (not a tmpfs that may forbid running programs).
inline constexpr const char* InterpreterParentDirectory = "/root";

/// Thrown inside a run when the user answers No to the log question; the run
/// stops as a failed one. Not a std::exception, so that no handler for
/// ordinary errors on the way takes it.
struct TRunStopped {};

/// Reports the end of a step when it goes out of scope: Done, or Failed when
/// an exception leaves the step.
class TStepEnd {
public:
  explicit TStepEnd(TInstallStep step) : step_(step), exceptions_(std::uncaught_exceptions()) {}
  ~TStepEnd() {
    ReportStepFinished(step_, std::uncaught_exceptions() > exceptions_ ? TStepOutcome::Failed : TStepOutcome::Done);
  }
  TStepEnd(const TStepEnd&) = delete;
  TStepEnd& operator=(const TStepEnd&) = delete;

private:
  TInstallStep step_;
  int exceptions_;
};

/// Byte-wise order of two version texts: true when a <= b.
bool VersionNotGreater(const std::string& a, const std::string& b);

/// Hands `path` to the wizard's user: when nothing exists there, root creates
/// it with mode 0600 ("umask 077 && touch"); then "chown -c -h USER", USER
/// being the running user's login name. A symbolic link or anything but a
/// regular file at `path` is refused (std::runtime_error) before root
/// touches it. The commands' results are only logged.
void PrepareWritableFile(const std::string& path, TRunCommandElevated& runner);
/// Writes "failed" + LF into scriptDirectory + "result.conf". Throws
/// std::runtime_error when the file cannot be written.
void PresetResultFile(const std::string& scriptDirectory, TRunCommandElevated& runner);
/// First line of scriptDirectory + "result.conf" (LF, CR LF or CR). Throws
/// std::runtime_error when the file is missing, unreadable or has no line.
std::string ReadResultFile(const std::string& scriptDirectory);
/// Creates or replaces `path` with mode 0600 set before anything is written
/// (no symbolic link followed, only a regular file) and writes each line
/// followed by LF. Throws std::runtime_error on failure.
void WritePrivateLines(const std::string& path, const std::vector<std::string>& lines);
