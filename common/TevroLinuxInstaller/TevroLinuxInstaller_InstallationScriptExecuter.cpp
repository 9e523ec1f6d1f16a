#include "TevroLinuxInstaller_InstallationScriptExecuter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "TevroLinuxInstaller_FileDescriptor.h"
#include "TevroLinuxInstaller_LanguageObject.h"
#include "TevroLinuxInstaller_Leftovers.h"
#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_SignatureCheck.h"
#include "TevroLinuxInstaller_StepNotes.h"
#include "TevroLinuxInstaller_Stop.h"
#include "TevroLinuxInstaller_Text.h"
#include "TevroLinuxInstaller_WgetProgress.h"
#include "TevroPackageDownloader.h"
#include "TevroSettings.h"
#include "tvlog.h"
#include "tvprogramdir.h"
#include "tvuserdialogs.h"

namespace {

const std::string& Text(std::string_view identifier) { return ResourceText(ExecuterCatalogue, identifier); }

// Reads errno, so call it straight after the failing call; the fail lambda in WritePrivateLines
// receives the finished text, so its close cannot change the reason.
std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

/// Puts `message` into `error`; false, for `return Failure(...)`.
bool Failure(std::string& error, const std::string& message) {
  error = message;
  return false;
}

/// Marks each line of root's listing of the interpreter's directory.
constexpr const char* TarballMarker = "tevro-script tarball: ";

/// Turns the answer No to the log question into a stop of the run while the
/// run goes on; the handler that was there before is back however the run
/// ends.
class TStopOnLogAbandoned {
public:
  TStopOnLogAbandoned() : outer_(SetLogAbandonedHandler([] { throw TRunStopped{}; })) {}
  ~TStopOnLogAbandoned() { SetLogAbandonedHandler(std::move(outer_)); }
  TStopOnLogAbandoned(const TStopOnLogAbandoned&) = delete;
  TStopOnLogAbandoned& operator=(const TStopOnLogAbandoned&) = delete;

private:
  std::function<void()> outer_;
};

/// "tevro-script_VERSION.tar.gz" gives VERSION.
std::string VersionOfTarball(const std::string& name) {
  const std::string prefix = "tevro-script_";
  const std::string suffix = ".tar.gz";
  // Prefix and suffix take 13 and 7 characters, so tevro-script_4.3.tar.gz (23) yields the 3
  // characters from position 13, 4.3. For a name shorter than 20 the subtraction below would wrap,
  // so it gives an empty version instead.
  if (name.size() < prefix.size() + suffix.size()) return {};
  return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

/// Twelve random letters and digits.
std::string RandomName() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device source;
  // sizeof counts the closing NUL: 62 characters give 63, and the inclusive upper bound 61 is the
  // last character's index.
  std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
  std::string name;
  for (int i = 0; i < 12; ++i) name += letters[pick(source)];
  return name;
}

}  // namespace

TInstallationSettings DefaultInstallationSettings() {
  TInstallationSettings settings;
  settings.PackageServerUrl43 = PackageServerUrl43;
  settings.PackageServerUrl42 = PackageServerUrl42;
  settings.ScriptInterpreterUrl = ScriptInterpreterRepository;
  settings.ScriptLog = "/var/log/tevro-corvane-l-tevro-server.log";
  settings.StateDirectory = DefaultStateDirectory;
  settings.RunLockFile = DefaultRunLockFile;
  settings.InterpreterCacheDirectory = DefaultInterpreterCacheDirectory;
  settings.WgetTimeoutSeconds = WgetTimeoutSeconds;
  settings.WgetTries = WgetTries;
  settings.DownloadLimitMiB = DownloadLimitMiB;
  settings.InterpreterDownloadQuotaMiB = InterpreterDownloadQuotaMiB;
  settings.InterpreterMaxTarballs = InterpreterMaxTarballs;
  settings.MinimumInterpreterVersion = MinimumInterpreterVersion;
  return settings;
}

TWgetLimits WgetLimitsOf(const TInstallationSettings& settings) {
  TWgetLimits limits;
  limits.TimeoutSeconds = settings.WgetTimeoutSeconds;
  limits.Tries = settings.WgetTries;
  limits.MaxFileBytes = static_cast<uint64_t>(settings.DownloadLimitMiB) << 20;
  return limits;
}

const std::string& PackageServerUrlFor(const TInstallationSettings& settings, const std::string& tevroVersion) {
  return tevroVersion == "tevro 4.3" ? settings.PackageServerUrl43 : settings.PackageServerUrl42;
}

std::string SupervisedScriptCommand(const std::string& command, const std::string& interpreterDirectory,
                                    const std::string& scriptLog, const std::string& owner) {
  const std::string output = QuoteForShell(interpreterDirectory + "/setup-output");
  const std::string pid = owner.substr(0, owner.find(' '));
  const std::string start = owner.substr(owner.find(' ') + 1);
  const std::string note = "tevro-corvane (process " + pid +
                           ") ended before this setup script; the script ran on to its end with exit status";
  return ": > " + output + " || exit 1; setsid " + command + " > " + output +
         " 2>&1 < /dev/null & p=$!; "
         "trap 'kill -TERM -$p 2>/dev/null' TERM INT HUP; "
         "tail -s 0.2 -n +1 -f --pid=$p " +
         output +
         " 2>/dev/null & t=$!; "
         "while :; do wait $p; s=$?; kill -0 $p 2>/dev/null || break; done; "
         "wait $t; "
         "if [ \"$(sed 's/.*) //' /proc/" +
         pid + "/stat 2>/dev/null | cut -d' ' -f20)\" != " + QuoteForShell(start) +
         " ]; then printf '%s %s %s\\n' \"$(date '+%Y-%m-%d %H:%M:%S')\" " + QuoteForShell(note) + " \"$s\" >> " +
         QuoteForShell(scriptLog) + "; rm -rf -- " + QuoteForShell(interpreterDirectory) + "; fi; exit $s";
}

std::string StopCauseText(int signal) {
  return signal == 0 ? TrimBlanks(ResourceText(ExecuterCatalogue, "rsstop")) : StopName(signal);
}

bool VersionNotGreater(const std::string& a, const std::string& b) { return CompareVersionsByteWise(a, b) <= 0; }

bool IsOwnSingleFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1;
}

bool PrepareWritableFile(const std::string& path, TRunCommandElevated& runner, std::string& error) {
  struct stat info {};
  bool missing = lstat(path.c_str(), &info) != 0;
  if (missing && errno != ENOENT) return Failure(error, SystemError("Cannot check", path));
  // Root's touch and chown run in the runner's directory, where a path below
  // a held directory is reached relative to it.
  const std::string forRoot = runner.QuoteArgument(PathForChild(path, runner.WorkingDirectory));
  std::string output;
  if (!missing && !IsOwnSingleFile(info)) {
    // Not reused: whoever owns it, a link's target or the file's other name
    // would get what is written into it (a descriptor opened on it earlier
    // keeps reading it, whatever its owner and mode become).
    const std::string what = S_ISLNK(info.st_mode)    ? "a symbolic link"
                             : S_ISDIR(info.st_mode)  ? "a directory"
                             : !S_ISREG(info.st_mode) ? "not a regular file"
                             : info.st_uid != geteuid()
                                 ? "a file of another user (uid " + std::to_string(info.st_uid) + ")"
                                 : "a file with " + std::to_string(info.st_nlink) + " links";
    if (S_ISDIR(info.st_mode) ? rmdir(path.c_str()) != 0 : unlink(path.c_str()) != 0) {
      // In a package directory of root's, root removes the name (never what
      // a link points to); a directory is only ever removed when empty.
      if (!S_ISDIR(info.st_mode) && (errno == EACCES || errno == EPERM)) runner.Run("rm -f -- " + forRoot, output);
    }
    if (lstat(path.c_str(), &info) == 0 || errno != ENOENT) {
      LogIfOpen(path + " is " + what + " and cannot be removed; it is not handed over", 3);
      return Failure(error, path + " is " + what + " and cannot be removed; it is not handed over");
    }
    LogIfOpen(path + " was " + what + ": removed, not reused", 3);
    missing = true;
  }
  // Created private from the start: a descriptor opened while it is readable
  // by others would still read the passwords written later.
  if (missing) runner.Run("umask 077 && touch " + forRoot, output);
  runner.Run("chown -c -h " + runner.QuoteArgument(RunningUserName()) + " " + forRoot, output);
  return true;
}

namespace {

bool WriteLines(const std::string& path, const std::vector<std::string>& lines, bool ownSingleFileOnly,
                std::string& error) {
  // Opened without truncating so that the mode is narrowed before a single
  // byte is written; a symbolic link is refused rather than followed, and so
  // is anything but a regular file (a FIFO would block the run).
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return Failure(error, SystemError("Cannot open", path));
  auto fail = [&](const std::string& message) {
    close(fd);
    return Failure(error, message);
  };
  struct stat info {};
  if (fstat(fd, &info) != 0) return fail(SystemError("Cannot check", path));
  if (!S_ISREG(info.st_mode)) return fail(path + " is not a regular file");
  if (ownSingleFileOnly && !IsOwnSingleFile(info))
    return fail(path + " is not a file of this user's own with a single link; it is not written");
  if (fchmod(fd, 0600) != 0) return fail(SystemError("Cannot restrict the mode of", path));
  if (ftruncate(fd, 0) != 0) return fail(SystemError("Cannot empty", path));
  std::string content;
  for (const auto& line : lines) {
    content += line;
    content += '\n';
  }
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string message = SystemError("Cannot write", path);
      // A file cut short keeps none of what was meant for it.
      const bool emptied = ftruncate(fd, 0) == 0;
      return fail(emptied ? message : message + "; it could not be emptied");
    }
    written += static_cast<size_t>(n);
  }
  if (close(fd) != 0) return Failure(error, SystemError("Cannot close", path));
  return true;
}

}  // namespace

bool WritePrivateLines(const std::string& path, const std::vector<std::string>& lines, std::string& error) {
  return WriteLines(path, lines, false, error);
}

bool WriteHandedOverFile(const std::string& path, const std::vector<std::string>& lines, std::string& error) {
  return WriteLines(path, lines, true, error);
}

bool PresetResultFile(const std::string& scriptDirectory, TRunCommandElevated& runner, std::string& error) {
  const std::string path = scriptDirectory + "result.conf";
  return PrepareWritableFile(path, runner, error) && WriteHandedOverFile(path, {"failed"}, error);
}

bool ReadResultFile(const std::string& scriptDirectory, std::string& firstLine, std::string& error) {
  const std::string path = scriptDirectory + "result.conf";
  // Whatever the setup script left there: a link is not followed, a FIFO or
  // device is not read (opening does not wait for a writer), and only the
  // beginning of a huge file is read.
  TFd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.Open()) return Failure(error, SystemError("Cannot read", path));
  struct stat info {};
  if (fstat(file.Get(), &info) != 0) return Failure(error, SystemError("Cannot check", path));
  if (!S_ISREG(info.st_mode)) return Failure(error, path + " is not a regular file; it is not read");
  std::string content(ResultFileReadLimit, '\0');
  size_t filled = 0;
  while (filled < content.size()) {
    const ssize_t n = read(file.Get(), content.data() + filled, content.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure(error, SystemError("Cannot read", path));
    }
    filled += static_cast<size_t>(n);
  }
  content.resize(filled);
  if (content.empty()) return Failure(error, "No line in " + path);
  firstLine = content.substr(0, content.find_first_of("\r\n"));
  return true;
}

TInstallationScriptExecuter::TInstallationScriptExecuter(const std::string& password, bool useSudo,
                                                         const std::string& packageManagerCommand,
                                                         const std::string& packageName, const std::string& packageUrl,
                                                         TProgress& progress, const TInstallationSettings& settings)
    : steps_(!TrimBlanks(packageManagerCommand).empty()),
      watchers_({&progress, &steps_}),
      ElevatedRunner(std::make_unique<TRunCommandElevated>(password, useSudo, "/bin/sh", "-c")),
      PackageManagerCommand(packageManagerCommand),
      PackageName(packageName),
      PackageUrl(packageUrl),
      MessageDisplayer(std::make_unique<TIndependentMessageDisplayer>(watchers_)),
      Progress(watchers_),
      Paths(HostPaths()),
      Settings(settings) {
  if (LanguageObject != nullptr) LanguageObject->LoadCatalogue(ExecuterCatalogue);
}

TInstallationScriptExecuter::~TInstallationScriptExecuter() = default;

std::vector<std::string> TInstallationScriptExecuter::ConfidentialTexts() const { return {ElevatedRunner->Password}; }

void TInstallationScriptExecuter::PrepareInstallation() { SelectPackageDirectory(); }

void TInstallationScriptExecuter::RunInstallationScript() {
  MessageDisplayer->DisplayMessage(Text("rsinstall") + ChosenPackageDir + "... " + "\n" + Text("rssomemin"), true);
}

void TInstallationScriptExecuter::Execute() {
  const TStopOnLogAbandoned stop;
  const std::vector<std::string> secrets = ConfidentialTexts();
  const TScopedSecrets maskedForTheProgress(secrets);
  // The commands of the run report to its progress, too: the caller's and
  // the run's own list, each once (a caller may have installed its own).
  const TScopedProgress watchingTheCommands(*watchers_.Members()->front());
  const TScopedProgress listingTheCommands(steps_);
  if (LogInfo != nullptr)
    for (const auto& secret : secrets) LogInfo->AddConfidentialString(secret);
  // Every command of the run starts in the run directory (a held one by its
  // descriptor).
  ElevatedRunner->WorkingDirectory = RunDirectoryAccessOf(Paths);
  ElevatedRunner->PrivateDirectoryParent = std::filesystem::path(RunDirectoryOf(Paths)).parent_path().string();

  try {
    MessageDisplayer->DisplayMessage(
        Text("rsinstall") + PackageName + PunctuationMark(":") + "\n" + Text("rswait") + "\n" + Text("rssomemin"),
        true);
    RemoveLeftovers();
    if (Resume) {
      // A retry is a run of its own in the log.
      LogIfOpen("", 0);
      LogIfOpen("Retry of the installation (attempt " + std::to_string(Resume->Attempt) + ") from the step " +
                    StepName(Resume->From),
                1);
    }
    GetScriptInterpreter();
    UseLatestPackage = true;
    UseOlderPackage = false;
    // An interpreter refused for its signature ends the run here.
    if (!RunError) PrepareInstallation();
    if (!RunError) RunInstallationScript();
    if (!RunError && ShouldTryOlderVersion()) TryOlderVersion();
  } catch (const TRunStopped&) {
    // The user would rather stop than go on without a log.
    RunError = true;
  } catch (const TRunInterrupted& interrupted) {
    NoteStop(interrupted.Signal);
  } catch (const std::exception& error) {
    // Not a failure of the run's own (those are results): a handler of the
    // window that failed while a command ran. The run has failed, but the
    // interpreter is still removed and the failure reported.
    FailRun(error.what());
  }
  try {
    RemoveScriptInterpreter();
  } catch (const TRunInterrupted& interrupted) {
    // Stopped while it removed the interpreter: once more, now that the
    // stop is taken.
    NoteStop(interrupted.Signal);
    RemoveScriptInterpreter();
  }
  ReportResult();
  // Kept for a retry of a failed run only: a success needs none, and a
  // stopped run leaves nothing behind.
  if (Succeeded || StoppedBy >= 0) {
    try {
      ForgetKeptDownloads();
    } catch (const TRunInterrupted&) {
      // Stopped after its verdict: what is kept waits for the next run.
      TakeStop();
    }
  }
}

bool TInstallationScriptExecuter::DoneBefore(TInstallStep step) const {
  return Resume.has_value() && static_cast<int>(step) < static_cast<int>(Resume->From);
}

void TInstallationScriptExecuter::ForgetKeptDownloads() {
  RemoveKeptArchives(RunDirectoryAccessOf(Paths) + "/..", PackageName);
  KeptPackage.clear();
  if (Settings.InterpreterCacheDirectory.empty()) return;
  std::string output;
  ElevatedRunner->Run("rm -f " + ElevatedRunner->QuoteArgument(Settings.InterpreterCacheDirectory) + "/tevro-script_*",
                      output);
  KeptInterpreter.clear();
}

void TInstallationScriptExecuter::NoteStop(int signal) {
  // From here on the clean-up's commands run again.
  TakeStop();
  RunError = true;
  StoppedBy = signal;
  for (const TStepRow& row : steps_.Rows())
    ScriptStarted = ScriptStarted || (row.Step == TInstallStep::SetupScript && row.State != TStepState::Pending);
  std::vector<TInstallStep> running;
  for (auto it = steps_.Rows().rbegin(); it != steps_.Rows().rend(); ++it)
    if (it->State == TStepState::Running) running.push_back(it->Step);
  if (!running.empty()) StoppedAt = running.front();
  StoppedInScript = !running.empty() && running.front() == TInstallStep::SetupScript;
  LogIfOpen("Installation stopped by " + StopName(signal) +
                (running.empty() ? std::string(" between two steps")
                                 : " during the step " + std::string(StepName(StoppedAt))),
            1);
  const std::string note = FillPlaceholders(Text("rsstepstopped"), {StopCauseText(signal)});
  for (const TInstallStep step : running) {
    ReportStepNote(Progress, step, note);
    ReportStepFinished(Progress, step, TStepOutcome::Failed);
  }
}

void TInstallationScriptExecuter::RemoveLeftovers() {
  RemoveDeadInterpreters(*ElevatedRunner, InterpreterParentDirectory);
  RemoveDeadDownloads(RunDirectoryAccessOf(Paths), PackageName);
}

void TInstallationScriptExecuter::GetScriptInterpreter() {
  TRunCommandElevated& runner = *ElevatedRunner;
  ReportStepStarted(Progress, TInstallStep::PackageManager);
  if (DoneBefore(TInstallStep::PackageManager)) {
    ReportStepNote(Progress, TInstallStep::PackageManager, Text("rsdonebefore"));
    ReportStepFinished(Progress, TInstallStep::PackageManager, TStepOutcome::Skipped);
  } else {
    RunPackageManagerStep(runner, PackageManagerCommand, "update", CommandOutput);
    RunPackageManagerStep(runner, PackageManagerCommand, "install wget tar", CommandOutput);
    ReportStepFinished(Progress, TInstallStep::PackageManager,
                       TrimBlanks(PackageManagerCommand).empty() ? TStepOutcome::Skipped : TStepOutcome::Done);
  }
  ReportStepStarted(Progress, TInstallStep::Interpreter);
  const bool fetched = FetchScriptInterpreter();
  ReportStepFinished(Progress, TInstallStep::Interpreter, fetched ? TStepOutcome::Done : TStepOutcome::Failed);
}

bool TInstallationScriptExecuter::FetchScriptInterpreter() {
  TRunCommandElevated& runner = *ElevatedRunner;
  // Why the step fails, for the user.
  const auto because = [this](const std::string& note) {
    ReportStepNote(Progress, TInstallStep::Interpreter, note);
    return false;
  };
  const std::string directory = std::string(InterpreterParentDirectory) + "/tevro-script." + RandomName();
  // The owner file names this process: a later run removes the directory
  // once the process is gone, however this one ended.
  if (!runner.Run("mkdir -m 0700 " + runner.QuoteArgument(directory) + " && printf '%s\\n' " +
                      runner.QuoteArgument(OwnerOfThisProcess()) + " > " +
                      runner.QuoteArgument(directory + "/" + OwnerFileName),
                  CommandOutput)) {
    LogIfOpen("Cannot create the interpreter's directory " + directory + "; the interpreter is not fetched", 3);
    return because(NoDownloadDirectoryNote());
  }
  InterpreterDirectory = directory;
  if (DoneBefore(TInstallStep::Interpreter) && !Resume->KeptInterpreter.empty()) {
    if (UseKeptInterpreter(Resume->KeptInterpreter)) return true;
    // Not there or not good any more: downloaded again.
  }
  const std::string& url = Settings.ScriptInterpreterUrl;
  std::string failure;
  // Root fetches every matching link of the listing: in all no more than the
  // quota (wget stops the retrieval once a file has passed it).
  const bool fetched =
      runner.Run(LimitedWget("--quota=" + std::to_string(Settings.InterpreterDownloadQuotaMiB) + "m -A " +
                                 runner.QuoteArgument("tevro-script_*.tar.gz") + " -r -l 1" + HttpsOnlyOption(url) +
                                 " " + runner.QuoteArgument(url) + " -nd -P " + runner.QuoteArgument(directory),
                             WgetLimitsOf(Settings)),
                 CommandOutput);
  const int wgetExitCode = runner.LastExitCode;
  if (!fetched) {
    // wget's own words, shown beside the kind of failure its exit status
    // tells.
    failure = WgetFailureReason(CommandOutput);
    if (!failure.empty()) LogIfOpen("The download of the interpreter failed: " + failure, 3);
  }
  // A wget that failed says why by its exit status, also where it printed
  // no request line to tell where it went.
  if (!DownloadStayedOnHttps(url, CommandOutput))
    return because(fetched ? LeftHttpsNote(url) : DownloadFailedNote(wgetExitCode, url, failure));
  // Only root can look into the directory, so root lists what arrived.
  runner.Run("find " + runner.QuoteArgument(directory) + " -maxdepth 1 -type f -name " +
                 runner.QuoteArgument("tevro-script_*.tar.gz") + " -printf " +
                 runner.QuoteArgument(std::string(TarballMarker) + "%f\\n"),
             CommandOutput);
  std::vector<std::string> tarballs;
  for (const std::string& line : SplitOutputLines(CommandOutput)) {
    const size_t at = line.find(TarballMarker);
    if (at == std::string::npos) continue;
    const std::string name = line.substr(at + std::string(TarballMarker).size());
    if (name.rfind("tevro-script_", 0) == 0 && name.size() > 20 && name.compare(name.size() - 7, 7, ".tar.gz") == 0)
      tarballs.push_back(name);
  }
  // The newest by the interpreter's version-aware order (1.10 after 1.9).
  const std::string tarball = NewestByVersion(tarballs, VersionOfTarball, CompareVersions);
  if (tarball.empty()) {
    LogIfOpen("No tevro-script tarball was downloaded", 3);
    return because(fetched ? NoTarballNote(url) : DownloadFailedNote(wgetExitCode, url, failure));
  }
  if (tarballs.size() > Settings.InterpreterMaxTarballs) {
    LogIfOpen("The interpreter repository offered " + std::to_string(tarballs.size()) +
                  " tevro-script tarballs; more than " + std::to_string(Settings.InterpreterMaxTarballs) +
                  " are not accepted",
              3);
    return false;
  }
  if (tarballs.size() > 1) LogIfOpen("Several tevro-script tarballs downloaded; using the newest: " + tarball, 5);
  // Older than the program accepts, it is refused however well signed: a
  // server or the network could offer an old interpreter with known faults.
  const std::string& minimum = Settings.MinimumInterpreterVersion;
  if (!minimum.empty() && CompareVersions(VersionOfTarball(tarball), minimum) < 0) {
    FailRun("the interpreter " + tarball + " is not used, it is older than the oldest version this program accepts, " +
            minimum + ". Nothing is run as root");
    ReportStepNote(Progress, TInstallStep::Interpreter,
                   FillPlaceholders(Text("rsinterpretertooold"), {minimum}) + " " + tarball);
    return false;
  }
  const TSignatureVerdict verdict = CheckInterpreterSignature(tarball);
  if (!verdict.Accepted) {
    FailRun("the interpreter " + tarball + " is not used, its signature is not accepted: " + verdict.Reason +
            ". Nothing is run as root");
    return because(InterpreterSignatureNote(tarball, verdict));
  }
  KeepInterpreter(tarball);
  return UnpackInterpreter(tarball);
}

bool TInstallationScriptExecuter::UnpackInterpreter(const std::string& tarball) {
  // Owned by root and with modes narrowed by the umask, whatever the
  // tarball says: its builder's user id must not be able to change it.
  TRunCommandElevated& runner = *ElevatedRunner;
  InterpreterUnpacked = true;
  if (runner.Run("tar -xvf " + runner.QuoteArgument(InterpreterDirectory + "/" + tarball) + " -C " +
                     runner.QuoteArgument(InterpreterDirectory) + " --no-same-owner --no-same-permissions",
                 CommandOutput))
    return true;
  ReportStepNote(Progress, TInstallStep::Interpreter, TarballNotUnpackedNote(tarball));
  return false;
}

void TInstallationScriptExecuter::KeepInterpreter(const std::string& tarball) {
  if (Settings.InterpreterCacheDirectory.empty()) return;
  TRunCommandElevated& runner = *ElevatedRunner;
  const std::string cache = runner.QuoteArgument(Settings.InterpreterCacheDirectory);
  const std::string file = runner.QuoteArgument(InterpreterDirectory + "/" + tarball);
  const std::string signature = runner.QuoteArgument(InterpreterDirectory + "/" + tarball + SignatureSuffix);
  // Root's alone, and only the newest: what an earlier attempt kept goes.
  if (runner.Run("mkdir -p -m 0700 " + cache + " && rm -f " + cache + "/tevro-script_* && cp -- " + file + " " +
                     signature + " " + cache + "/",
                 CommandOutput))
    KeptInterpreter = tarball;
}

bool TInstallationScriptExecuter::UseKeptInterpreter(const std::string& tarball) {
  TRunCommandElevated& runner = *ElevatedRunner;
  const std::string kept = runner.QuoteArgument(Settings.InterpreterCacheDirectory + "/" + tarball);
  const std::string keptSignature =
      runner.QuoteArgument(Settings.InterpreterCacheDirectory + "/" + tarball + SignatureSuffix);
  if (Settings.InterpreterCacheDirectory.empty() ||
      !runner.Run("cp -- " + kept + " " + keptSignature + " " + runner.QuoteArgument(InterpreterDirectory) + "/",
                  CommandOutput)) {
    LogIfOpen("The kept interpreter " + tarball + " of the previous attempt is not there; it is downloaded again", 5);
    return false;
  }
  const TSignatureVerdict verdict = CheckInterpreterSignature(tarball, false);
  if (!verdict.Accepted) {
    LogIfOpen("The kept interpreter " + tarball + " is not used, its signature is not accepted: " + verdict.Reason +
                  "; it is downloaded again",
              3);
    runner.Run("rm -f " + runner.QuoteArgument(InterpreterDirectory + "/" + tarball) + " " +
                   runner.QuoteArgument(InterpreterDirectory + "/" + tarball + SignatureSuffix),
               CommandOutput);
    return false;
  }
  LogIfOpen("The kept interpreter " + tarball + " of the previous attempt is used; its signature was checked again", 5);
  ReportStepNote(Progress, TInstallStep::Interpreter, Text("rskeptchecked"));
  KeptInterpreter = tarball;
  return UnpackInterpreter(tarball);
}

std::string TInstallationScriptExecuter::TrustedKeyring() const {
  return Settings.TrustedKeyring.empty() ? ShippedKeyringPath(ProgramDirectoryOf(Paths)) : Settings.TrustedKeyring;
}

TSignatureVerdict TInstallationScriptExecuter::CheckInterpreterSignature(const std::string& tarball,
                                                                         bool fetchSignature) {
  TRunCommandElevated& runner = *ElevatedRunner;
  const std::string keyring = TrustedKeyring();
  TSignatureVerdict verdict;
  if (!UsableKeyring(keyring, verdict.Reason)) return verdict;
  const std::vector<TKeyringKey> keys = TrustedKeysForJudging(keyring);
  // The signature is the one published beside the tarball the wizard chose,
  // by a name the wizard makes: nothing in the listing pairs them.
  const std::string file = InterpreterDirectory + "/" + tarball;
  const std::string signature = file + SignatureSuffix;
  const std::string url = SignatureUrl(Settings.ScriptInterpreterUrl, tarball);
  TWgetLimits limits = WgetLimitsOf(Settings);
  limits.MaxFileBytes = SignatureLimitBytes;
  if (fetchSignature && !runner.Run(LimitedWget("-O " + runner.QuoteArgument(signature) + HttpsOnlyOption(url) + " " +
                                                    runner.QuoteArgument(url),
                                                limits),
                                    CommandOutput)) {
    const std::string failure = WgetFailureReason(CommandOutput);
    verdict.Problem = TSignatureProblem::Missing;
    verdict.Reason =
        "no signature could be downloaded from " + url + (failure.empty() ? std::string() : " (" + failure + ")");
    return verdict;
  }
  if (fetchSignature && !DownloadStayedOnHttps(url, CommandOutput)) {
    verdict.Problem = TSignatureProblem::Missing;
    verdict.Reason = "the signature's download left HTTPS";
    return verdict;
  }
  // Root checks it where only root can write, with an empty GnuPG home of
  // its own. gpgv's status goes to a file of its own, which root then prints
  // with a marker before each line: neither su's prompt nor anything else
  // in the output can be taken for a status line.
  const std::string home = InterpreterDirectory + "/gnupg";
  const std::string statusFile = InterpreterDirectory + "/gpgv.status";
  const std::string marker = "gpgv-status-" + RandomName() + ": ";
  std::string command = "mkdir -m 0700 " + runner.QuoteArgument(home) + " && { gpgv";
  for (const std::string& word : GpgvArguments(keyring, home, signature, file, 3)) {
    // Options and numbers as they are, the paths quoted.
    const bool plain = word.find_first_not_of("-0123456789abcdefghijklmnopqrstuvwxyz") == std::string::npos;
    command += ' ';
    command += plain ? word : runner.QuoteArgument(word);
  }
  command += " 3>" + runner.QuoteArgument(statusFile) + " >/dev/null 2>&1; checked=$?; sed " +
             runner.QuoteArgument("s/^/" + marker + "/") + " " + runner.QuoteArgument(statusFile) +
             "; exit $checked; }";
  const bool exitedZero = runner.Run(command, CommandOutput);
  verdict = JudgeGpgvStatus(exitedZero, MarkedLines(CommandOutput, marker), tarball, keys);
  if (verdict.Accepted) LogIfOpen("Good signature of " + tarball + " by key " + verdict.Fingerprint, 5);
  return verdict;
}

std::string TInstallationScriptExecuter::InterpreterPath() const {
  return InterpreterDirectory + "/BUILD/rootfs/usr/bin/tevro-script";
}

bool TInstallationScriptExecuter::InterpreterReady() {
  if (InterpreterDirectory.empty()) {
    LogIfOpen("No interpreter directory; the setup script is not started", 3);
    return false;
  }
  const auto missing = [this] {
    LogIfOpen("The interpreter " + InterpreterPath() +
                  " is missing or not a file reached through real directories; the setup script is not started",
              3);
    return false;
  };
  // Nothing was unpacked: there is nothing for root to check (the check's
  // failure would only stand in for the download's).
  if (!InterpreterUnpacked) return missing();
  // Every name below the directory comes from the tarball; a link among them
  // could make root start a program from elsewhere.
  const TRunCommandElevated& runner = *ElevatedRunner;
  const std::string path = runner.QuoteArgument(InterpreterPath());
  const std::string inside = runner.QuoteArgument("/BUILD/rootfs/usr/bin/tevro-script");
  if (ElevatedRunner->Run("test -f " + path + " && test \"$(realpath -e -- " + path + ")\" = \"$(realpath -e -- " +
                              runner.QuoteArgument(InterpreterDirectory) + ")\"" + inside,
                          CommandOutput))
    return true;
  return missing();
}

void TInstallationScriptExecuter::FailRun(const std::string& error) {
  LogIfOpen("Error in the installation run: " + NamedForLog(error), 3);
  RunError = true;
}

std::string TInstallationScriptExecuter::NamedForLog(const std::string& text) const {
  if (Paths.RunDirectoryFd < 0) return text;
  const std::string held = RunDirectoryAccessOf(Paths);
  const std::string named = RunDirectoryOf(Paths);
  std::string result;
  size_t from = 0;
  for (size_t at = text.find(held); at != std::string::npos; at = text.find(held, at + 1)) {
    const size_t end = at + held.size();
    // "/proc/self/fd/7" must not match the beginning of "/proc/self/fd/70".
    if (end < text.size() && text[end] >= '0' && text[end] <= '9') continue;
    result += text.substr(from, at - from) + named;
    from = end;
  }
  return result + text.substr(from);
}

void TInstallationScriptExecuter::TryOlderVersion() {
  ReportStepStarted(Progress, TInstallStep::Retry);
  MessageDisplayer->DisplayMessage(
      Text("rsinstallation") + Text("rsfailed") + "." + "\n" + Text("rstryolderversion") + ".", true);
  LogIfOpen("Installation failed: " + ChosenPackageDir, 1);
  LogIfOpen("Try older version of " + PackageName + ":", 5);
  FailedFirst = ChosenPackageDir;
  UseLatestPackage = false;
  UseOlderPackage = true;
  ScriptSucceeded = false;
  PrepareInstallation();
  if (!RunError) RunInstallationScript();
  const bool succeeded = !RunError && ScriptSucceeded;
  if (!succeeded) ReportStepNote(Progress, TInstallStep::Retry, RetryFailedNote());
  ReportStepFinished(Progress, TInstallStep::Retry, succeeded ? TStepOutcome::Done : TStepOutcome::Failed);
}

void TInstallationScriptExecuter::RemoveScriptInterpreter() {
  // The exact path: rm -r removes links inside as links, never their targets.
  ReportStepStarted(Progress, TInstallStep::CleanUp);
  if (InterpreterDirectory.empty()) {
    ReportStepFinished(Progress, TInstallStep::CleanUp, TStepOutcome::Skipped);
    return;
  }
  // After a stop nobody may wait long for it.
  const int timeout = ElevatedRunner->TimeoutMs;
  if (StoppedBy >= 0) ElevatedRunner->TimeoutMs = RemovalAfterStopMs;
  const bool removed =
      ElevatedRunner->Run("rm -r " + ElevatedRunner->QuoteArgument(InterpreterDirectory), CommandOutput);
  if (!removed) ReportStepNote(Progress, TInstallStep::CleanUp, InterpreterNotRemovedNote(InterpreterDirectory));
  ElevatedRunner->TimeoutMs = timeout;
  InterpreterDirectory.clear();
  ReportStepFinished(Progress, TInstallStep::CleanUp, removed ? TStepOutcome::Done : TStepOutcome::Failed);
}

void TInstallationScriptExecuter::ShowInstallationResult(const std::string& resultLine, const std::string& product,
                                                         const std::string& scriptLog) {
  std::string word;
  if (resultLine == "failed") {
    word = Text("rsfailed");
    MessageDisplayer->DisplayMessage(Text("rsinstallation") + Text("rsfailed") + ".", true);
    LogIfOpen("Installation failed: " + ChosenPackageDir, 1);
    LogIfOpen(product + " installation failed", 1);
    Succeeded = false;
  } else {
    word = Text("rssuccess");
    LogIfOpen("Installation successful: " + ChosenPackageDir, 1);
    LogIfOpen(product + " installation successful", 1);
    Succeeded = true;
  }
  // A log name another user holds was passed over; with none left there is
  // no file of the wizard to name.
  const std::string shownLog = ShownProgramLogName();
  const std::string logFile = shownLog.empty() ? Text("rsnologfile") : shownLog;
  // A success with another package than the newer one says so, and why.
  const std::string fallback = Succeeded ? FallbackLine(ChosenPackageDir, FailedFirst, NewerNotUsed) : std::string();
  ReportRunFinished(Progress, Succeeded);
  ResultMessage = Text("rsinstallationof") + product + " " + word + PunctuationMark("!") + "\n" + "\n" + Text("rslog") +
                  "\n" + scriptLog + "\n" + logFile + (fallback.empty() ? "" : "\n" + fallback);
  // A stopped run is over at once; its caller says what was done.
  if (StoppedBy >= 0 || !ShowResultDialog) return;
  MessageDisplayer->DisplayMessage(ResultMessage, false);
}

void TInstallationScriptExecuter::SelectPackageDirectory() {
  const std::string runDirectory = RunDirectoryAccessOf(Paths);
  ScriptDirectory = runDirectory + "/" + "../";
  const std::string packages = runDirectory + "/..";
  if (UseLatestPackage)
    MessageDisplayer->DisplayMessage(Text("rsdownloadlatest") + PackageName + "... " + "\n" + Text("rssomemin"), true);
  if (UseLatestPackage && DoneBefore(TInstallStep::PackageDownload) && !Resume->UsedDownload) {
    // The attempt before ran the default package alone: so does this one.
    for (const TInstallStep step : {TInstallStep::PackageDownload, TInstallStep::Unpacking}) {
      ReportStepStarted(Progress, step);
      ReportStepNote(Progress, step, Text("rsdonebefore"));
      ReportStepFinished(Progress, step, TStepOutcome::Skipped);
    }
    UseLatestPackage = false;
  }
  const std::string kept = DoneBefore(TInstallStep::PackageDownload) ? Resume->KeptPackage : std::string();
  std::string notUsed;
  if (UseLatestPackage && DownloadLatestPackage(PackageName, PackageUrl, *ElevatedRunner, PackageManagerCommand,
                                                Settings.PackageUrlScheme, TrustedKeyring(), runDirectory, Progress,
                                                WgetLimitsOf(Settings), kept, &KeptPackage, &notUsed)) {
    const auto defaults = FindMatches(packages, PackageName + "_*");
    const auto downloads = FindMatches(packages, "downloaded_" + PackageName + "_*");
    if (!defaults.empty() && !downloads.empty()) {
      DefaultPackageDir = defaults.front();
      DownloadedPackageDir = downloads.front();
      DefaultVersion = VersionOfDirectory(DefaultPackageDir);
      DownloadedVersion = VersionOfDownloadedDirectory(DownloadedPackageDir);
    }
    if (VersionNotGreater(DownloadedVersion, DefaultVersion)) {
      ChosenPackageDir = DefaultPackageDir;
      if (DownloadedVersion == DefaultVersion) UseLatestPackage = false;
    } else {
      ChosenPackageDir = DownloadedPackageDir;
    }
    UsedDownload = UseLatestPackage;
  } else if (UseOlderPackage) {
    ChosenPackageDir = VersionNotGreater(DownloadedVersion, DefaultVersion) ? DownloadedPackageDir : DefaultPackageDir;
  } else {
    NewerNotUsed = notUsed;
    const auto defaults = FindMatches(packages, PackageName + "_*");
    if (!defaults.empty()) {
      DefaultPackageDir = defaults.front();
      ChosenPackageDir = DefaultPackageDir;
      DefaultVersion = VersionOfDirectory(DefaultPackageDir);
      UseLatestPackage = false;
    }
  }
  ScriptDirectory += ChosenPackageDir + "/CLIENT_DATA/";
}
