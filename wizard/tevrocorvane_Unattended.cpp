#include "tevrocorvane_Unattended.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "TevroLinuxInstaller_InputFile.h"
#include "TevroLinuxInstaller_LanguageObject.h"
#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_Text.h"
#include "TevroPackageDownloader.h"
#include "tevrocorvane_AnswersFile.h"
#include "tevrocorvane_ConsoleProgress.h"
#include "tevrocorvane_InstallState.h"
#include "tevrocorvane_Installation.h"
#include "tevrocorvane_InstallationScriptExecuter.h"
#include "tevrocorvane_Preflight.h"
#include "tevrocorvane_QueryData.h"
#include "tevrocorvane_RunEvents.h"
#include "tevrocorvane_RunRecord.h"
#include "tevrocorvane_SupportReport.h"
#include "tvlog.h"
#include "tvprogramdir.h"
#include "tvuserdialogs.h"

namespace {

/// `path` from the working directory of the program's start, so that the
/// record names it whatever directory a later --retry starts in.
std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

void PrintLine(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

void Complain(const std::string& text) { PrintLine(stderr, "tevro-corvane: " + text); }

/// The message boxes of a run without a window. Before the run every
/// message is an error (standard error: the unsupported distribution); the
/// messages of the run (its result) are kept for ShowResult. The question
/// whether to go on without a log is answered Yes: nobody is there to
/// answer, and the run's own lines still show what happens.
class TConsoleUserDialogs : public TUserDialogs {
public:
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    PrintLine(stderr, caption + ": " + text + "Yes (no one to ask; the run goes on)");
    return true;
  }
  void ShowMessage(const std::string& text) override {
    if (InRun)
      runMessages_.push_back(text);
    else
      PrintLine(stderr, text);
  }
  [[noreturn]] void ExitProgram(int status) override {
    std::fflush(nullptr);
    std::exit(status);
  }
  /// The run's messages after its progress lines, by its verdict: on
  /// standard output, or with `quiet` only for a failed run, on standard
  /// error.
  void ShowResult(const TInstallationResult& result, bool quiet) {
    if (quiet && result.Succeeded) return;
    for (const std::string& text : runMessages_) PrintLine(quiet ? stderr : stdout, text);
  }
  /// The run's first message (its result), or empty.
  std::string RunMessage() const { return runMessages_.empty() ? std::string() : runMessages_.front(); }
  /// The installation runs: its messages are kept.
  bool InRun = false;

private:
  std::vector<std::string> runMessages_;
};

/// Installs the console dialogs for the lifetime of the object.
class TScopedUserDialogs {
public:
  explicit TScopedUserDialogs(TUserDialogs& dialogs) { SetUserDialogs(&dialogs); }
  ~TScopedUserDialogs() { SetUserDialogs(nullptr); }
  TScopedUserDialogs(const TScopedUserDialogs&) = delete;
  TScopedUserDialogs& operator=(const TScopedUserDialogs&) = delete;
};

/// The catalogues whose texts a run without a window shows, in the language
/// object's language, from its locale directories.
void LoadTexts() {
  for (const std::string_view catalogue : {CommonCatalogue, GuiCatalogue, PasswordFormCatalogue})
    LanguageObject->LoadCatalogue(catalogue);
}

/// The passwords given apart from the answers file take its place.
void TakeSecrets(const TRunSecrets& secrets, TAnswers& answers) {
  if (secrets.AdminPassword) answers.Values[AdminPasswordKey] = *secrets.AdminPassword;
  if (secrets.UcsPassword) answers.Values[UcsPasswordKey] = *secrets.UcsPassword;
}

/// Why a run is refused that would create the admin user with the build's
/// default admin password.
std::string DefaultAdminPasswordRefusal() {
  return "the admin user would be created with this build's default admin password, which every copy of the "
         "program knows. Give it a password of its own (TEVRO_ADMIN_PASSWORD, --admin-password-file FILE or " +
         std::string(AdminPasswordKey) +
         " in the answers file), or leave the admin user out with an empty tevro_admin_user_name; to install "
         "with the default password all the same, add --allow-default-admin-password (or " +
         AllowDefaultAdminPasswordKey + "=true in the answers file).";
}

/// Releases what the start-up made, as the end of the wizard does.
void ReleaseStartUp() {
  delete CorvaneData;
  CorvaneData = nullptr;
  delete LanguageObject;
  LanguageObject = nullptr;
}

/// "4.3.1-1" of the version line "tevro-Corvane version: 4.3.1-1".
std::string ProgramVersion() {
  const std::string line = ProgramVersionLine();
  const size_t colon = line.find(": ");
  return colon == std::string::npos ? line : line.substr(colon + 2);
}

/// What the run says on standard output: the progress lines (none with
/// --quiet), or with --progress=json the events of TevroLinuxInstaller's
/// run and of this function, one per line.
class TRunOutput {
public:
  explicit TRunOutput(const TCommandLine& commandLine)
      : json_(commandLine.JsonProgress),
        quiet_(commandLine.Quiet),
        check_(commandLine.Mode == TProgramMode::Check),
        console_(stdout),
        events_([](const std::string& line) { PrintLine(stdout, line); }) {}

  bool Json() const { return json_; }
  /// The run's progress; null with --quiet.
  TProgress* Progress() {
    if (json_) return &events_;
    return quiet_ ? nullptr : &console_;
  }

  void RunStart(const std::string& answersFile, const TDistributionInfo& distribution) {
    if (!json_) return;
    events_.Write(Event("run-start")
                      .Add("mode", check_ ? "check" : "answers")
                      .Add("program_version", ProgramVersion())
                      .Add("answers_file", answersFile)
                      .Add("distribution", distribution.DistributionName + " " + distribution.DistributionRelease));
  }

  /// --check: the properties (masked) and the package server.
  void Listing(const std::vector<std::string>& listing, const TCorvaneData& data,
               const TInstallationSettings& settings) {
    if (quiet_) return;
    if (!json_) {
      for (const std::string& line : listing) PrintLine(stdout, line);
      return;
    }
    const std::vector<std::string> properties(listing.begin() + 1, listing.end() - 1);
    events_.Write(
        Event("properties")
            .Add("lines", properties)
            .Add("package_server", settings.PackageUrlScheme + PackageServerUrlFor(settings, data.TevroVersion)));
  }

  /// Each check: every one as an event; as lines all of them for --check,
  /// and for --answers only when one failed.
  void Checks(const std::vector<TPreflightResult>& results) {
    const std::vector<TPreflightLine> lines = PreflightLines(results);
    if (json_) {
      for (size_t i = 0; i < results.size(); ++i)
        events_.Write(CheckEvent(results[i], lines[i].Check, lines[i].Reason));
      return;
    }
    if (quiet_ || (!check_ && AllPreflightChecksPassed(results))) return;
    for (const TPreflightLine& line : lines)
      PrintLine(stdout, "[check] " + line.Check + ": " + line.Result + " (" + line.Reason + ")");
  }

  /// Whether the last run installed the same. `known`: the record could be
  /// read.
  void State(const std::string& stateFile, bool known, const TRerunDecision& decision,
             const std::optional<TInstallRecord>& record) {
    if (json_) {
      TJsonObject event = Event("state");
      event.Add("state_file", stateFile).Add("known", known).Add("unchanged", decision.Unchanged);
      event.Add("reason", decision.ReasonId).Add("text", decision.Reason);
      if (record) {
        TJsonObject recorded;
        recorded.Add("verdict", record->Verdict)
            .Add("time", record->Time)
            .Add("product", record->Product)
            .Add("package", record->Package)
            .Add("package_version", record->PackageVersion)
            .Add("program_version", record->ProgramVersion);
        event.Add("recorded", recorded);
      } else {
        event.AddNull("recorded");
      }
      events_.Write(event);
      return;
    }
    if (quiet_) return;
    if (check_)
      PrintLine(stdout, std::string("state: ") +
                            (decision.Unchanged ? "nothing to do: " : "an installation would run: ") + decision.Reason);
    else if (decision.Unchanged)
      PrintLine(stdout, "Nothing to do: " + decision.Reason + ". --force installs again.");
  }

  /// The last event: how the run ended. `run` is the installation's result
  /// when one ran.
  void Result(const char* verdict, int status, bool changed, const std::string& message,
              const TInstallationResult* run = nullptr) {
    if (!json_) return;
    TJsonObject event = Event("result");
    event.Add("verdict", verdict).Add("exit_status", status).Add("changed", changed).Add("message", message);
    std::vector<TJsonObject> failed;
    if (run != nullptr) {
      event.Add("product", run->Product).Add("package", run->Package).Add("script_log", run->ScriptLog);
      if (run->ProgramLog.empty())
        event.AddNull("program_log");
      else
        event.Add("program_log", run->ProgramLog);
      for (const TStepRow& row : run->FailedSteps) failed.push_back(FailedStepObject(row));
    } else {
      event.AddNull("product").AddNull("package").AddNull("script_log").AddNull("program_log");
    }
    event.Add("failed_steps", failed);
    events_.Write(event);
  }

private:
  bool json_;
  bool quiet_;
  bool check_;
  TConsoleProgress console_;
  TJsonEventProgress events_;
};

/// The names of the checks that failed, in the run's language: "Package
/// server, DNS hostname".
std::string FailedCheckNames(const std::vector<TPreflightResult>& results) {
  const std::vector<TPreflightLine> lines = PreflightLines(results);
  std::string names;
  for (const TPreflightLine& line : lines)
    if (!line.Passed) names += (names.empty() ? "" : ", ") + line.Check;
  return names;
}

/// The newest of the delivered setup package and those the package server
/// of `data`'s version lists; the delivered one's when the listing cannot be
/// fetched.
std::string NewestPackageVersion(const TCorvaneData& data, const TInstallationSettings& settings) {
  std::string newest;
  const auto delivered = FindMatches(RunDirectory() + "/..", std::string(ServerPackageName) + "_*");
  if (!delivered.empty()) newest = VersionOfDirectory(delivered.front());
  std::string listed;
  std::string error;
  if (!NewestListedPackageVersion(settings.PackageUrlScheme + PackageServerUrlFor(settings, data.TevroVersion),
                                  ServerPackageName, listed, error))
    LogIfOpen(error + "; only the delivered package is known", 5);
  if (!listed.empty() && !VersionNotGreater(listed, newest)) newest = listed;
  return newest;
}

/// What a run would install now, as a record (without package and time).
TInstallRecord WantedRecord(const TCorvaneData& data, const TInstallationSettings& settings) {
  TInstallRecord wanted;
  wanted.ProgramVersion = ProgramVersion();
  wanted.Product = data.TevroVersion;
  wanted.AnswersDigest = AnswersDigest(data);
  wanted.ScriptLog = settings.ScriptLog;
  return wanted;
}

/// Whether a run would change anything: the state file read by root through
/// `runner` (null: not readable by this user), the package server asked
/// only when everything else is as recorded.
TRerunDecision DecideFromState(TRunCommandElevated* runner, const TCorvaneData& data,
                               const TInstallationSettings& settings, bool& known,
                               std::optional<TInstallRecord>& record) {
  known = false;
  record.reset();
  TRerunDecision decision;
  decision.ReasonId = "unreadable";
  if (runner == nullptr) {
    decision.Reason = "the record of the last installation is root's; run as root to know";
    return decision;
  }
  std::string error;
  if (!ReadStateFile(*runner, settings.StateDirectory, record, error)) {
    LogIfOpen("The record of the last installation is not used: " + error, 3);
    decision.Reason = "the record of the last installation cannot be read: " + error;
    return decision;
  }
  known = true;
  const TInstallRecord wanted = WantedRecord(data, settings);
  const std::string stamp = ScriptLogStamp(settings.ScriptLog);
  decision = DecideRerun(record, wanted, "", stamp);
  if (decision.Unchanged) decision = DecideRerun(record, wanted, NewestPackageVersion(data, settings), stamp);
  LogIfOpen("Record of the last installation: " + decision.Reason, 5);
  return decision;
}

/// Root's record of a run: `verdict` "running" before it, its verdict after.
void RecordRun(TRunCommandElevated& runner, const TCorvaneData& data, const TInstallationSettings& settings,
               const std::string& verdict, const TInstallationResult* result) {
  TInstallRecord record = WantedRecord(data, settings);
  record.Verdict = verdict;
  record.Time = EventTime(std::chrono::system_clock::now());
  if (result != nullptr) {
    record.Package = result->Package;
    const std::string downloaded = std::string("downloaded_") + ServerPackageName + "_";
    record.PackageVersion = result->Package.rfind(downloaded, 0) == 0 ? VersionOfDownloadedDirectory(result->Package)
                                                                      : VersionOfDirectory(result->Package);
    record.ScriptLogStamp = ScriptLogStamp(settings.ScriptLog);
  }
  std::string error;
  if (!WriteStateFile(runner, settings.StateDirectory, record, error)) {
    LogIfOpen(error, 3);
    Complain(error + ".");
  }
}

int CheckOrInstall(const TCommandLine& commandLine, const TInstallationSettings& settings,
                   const TSecretVariables& variables, const std::optional<TRunResume>& resume = std::nullopt) {
  const bool install = commandLine.Mode == TProgramMode::Answers;
  // Before the log moves the working directory.
  const std::string answersPath = AbsolutePath(commandLine.AnswersFile);
  TRunOutput out(commandLine);
  // A refusal before anything was changed: the message, the last event.
  const auto refuse = [&out](int status, const char* verdict, const std::string& message) {
    Complain(message);
    out.Result(verdict, status, false, "tevro-corvane: " + message);
    return status;
  };
  TAnswers answers;
  std::string error;
  if (!ReadAnswersFile(commandLine.AnswersFile, answers, error)) return refuse(ExitUsage, "refused", error);
  TRunSecrets secrets;
  const bool secretsRead = ReadRunSecrets(
      commandLine, [&](const char* name) { return variables.Get(name); }, secrets, error);
  if (!secretsRead) return refuse(ExitUsage, "refused", error);
  TakeSecrets(secrets, answers);
  if (answers.AdminGetsDefaultPassword() && !commandLine.AllowDefaultAdminPassword &&
      !answers.AllowDefaultAdminPassword())
    return refuse(ExitUsage, "refused", DefaultAdminPasswordRefusal());
  // Root needs no elevation: su from root asks for nothing.
  const bool asRoot = geteuid() == 0;
  const bool useSudo = !asRoot && answers.UseSudo();
  if (install && !asRoot && !secrets.ElevationPassword)
    return refuse(ExitUsage, "refused",
                  std::string(useSudo ? "the sudo password (your own)" : "root's password") +
                      " is missing: give it as TEVRO_PASSWORD or with --password-file FILE, or run as root.");
  const std::string password = asRoot ? std::string() : secrets.ElevationPassword.value_or("");

  TConsoleUserDialogs dialogs;
  const TScopedUserDialogs dialogsInUse(dialogs);
  // The wizard's start-up, with the answers' language (else LANG's).
  CreateLanguageObject();
  LanguageObject->LanguageCode = answers.Value("language", LanguageCodeFromEnvironment());
  if (install && !OpenProgramLog()) {
    // Another run of this user: nothing is touched, not even its log.
    LanguageObject->CommonLocaleDir = ProgramDirectory() + "/" + ProgramCommonLocaleDir;
    LanguageObject->LocaleDir = ProgramDirectory() + "/" + ProgramLocaleDir;
    LoadTexts();
    const std::string text = AnotherRunText(AnotherRunHolder());
    Complain(text);
    out.Result("another-run", ExitAnotherRun, false, "tevro-corvane: " + text);
    ReleaseStartUp();
    return ExitAnotherRun;
  }
  if (install) {
    LogIfOpen("Installation without a window, with the answers of " + commandLine.AnswersFile, 1);
  } else {
    // A check writes no log: the last installation's log stays the newest.
    // The texts are read from the program's directory, as after the log.
    LanguageObject->CommonLocaleDir = ProgramDirectory() + "/" + ProgramCommonLocaleDir;
    LanguageObject->LocaleDir = ProgramDirectory() + "/" + ProgramLocaleDir;
  }
  LoadTexts();
  CreateInstallationData();
  if (answers.Has("distribution")) ApplyDistributionText(*CorvaneData->DistrInfo, answers.Value("distribution"));
  out.RunStart(commandLine.AnswersFile, *CorvaneData->DistrInfo);
  const TPreflightResult distribution = CheckDistribution(*CorvaneData->DistrInfo);
  // An unsupported distribution: the wizard's message on standard error.
  if (RefuseUnsupportedDistribution(*CorvaneData->DistrInfo)) {
    LogPreflightResult(distribution);
    if (out.Json()) out.Checks({distribution});
    out.Result("unsupported-distribution", ExitUnsupportedDistribution, false,
               ResourceText(CommonCatalogue, "rsnosupport"));
    FreeProgramLog();
    ReleaseStartUp();
    return ExitUnsupportedDistribution;
  }
  ApplyAnswers(answers, *CorvaneData);
  if (!CorvaneData->AdminName.empty() && !answers.Has(AdminPasswordKey))
    Complain("no password for the admin user is given (TEVRO_ADMIN_PASSWORD, --admin-password-file or " +
             std::string(AdminPasswordKey) + "): it gets this build's default admin password.");
  const TScopedSecrets masked(
      {CorvaneData->AdminPassword, CorvaneData->UcsPassword, UrlUserInfo(CorvaneData->Proxy), password});

  if (!install) out.Listing(CheckListing(*CorvaneData, settings), *CorvaneData, settings);

  // The overview's checks, with the two of this run, before any
  // authentication.
  const TPreflightRequest request = PreflightRequestFor(TPreflightRequest::FromBuildSettings(), *CorvaneData, settings);
  TProgress nobody;
  std::vector<TPreflightResult> checks = RunPreflightChecks(request, nobody);
  checks.push_back(distribution);
  checks.push_back(CheckElevation(asRoot, useSudo, RunningUserName()));
  LogPreflightResult(distribution);
  LogPreflightResult(checks.back());
  out.Checks(checks);
  const bool checksPassed = AllPreflightChecksPassed(checks);

  // Root reads and writes the record; without root rights a check cannot.
  TRunCommandElevated runner(password, useSudo, "/bin/sh", "-c");
  if (!install) {
    bool known = false;
    std::optional<TInstallRecord> record;
    const TRerunDecision decision = DecideFromState(asRoot ? &runner : nullptr, *CorvaneData, settings, known, record);
    out.State(settings.StateDirectory + "/" + StateFileName, known, decision, record);
    const int status = checksPassed ? ExitSuccess : ExitPreflightFailed;
    out.Result(checksPassed ? "checked" : "check-failed", status, !decision.Unchanged,
               checksPassed ? "every check passed" : "a check failed: " + FailedCheckNames(checks));
    ReleaseStartUp();
    return status;
  }

  if (!checksPassed && !commandLine.InstallAnyway) {
    LogIfOpen("A check before the installation failed; nothing is installed", 1);
    const std::string message = "a check before the installation failed (" + FailedCheckNames(checks) +
                                "); nothing was changed (--install-anyway installs all the same).";
    Complain(message);
    out.Result("preflight-failed", ExitPreflightFailed, false, "tevro-corvane: " + message);
    ReleaseStartUp();
    return ExitPreflightFailed;
  }
  if (!checksPassed) LogIfOpen("A check before the installation failed; installing anyway (--install-anyway)", 1);

  if (!asRoot) {
    std::string output;
    if (!ProveRootRights(runner, output)) {
      std::string refused = PasswordRefusalText(runner.SetUpError);
      if (runner.SetUpError.empty())
        if (const char* reason = RefusalTextIdentifier(RefusalReason(output, CurrentGroupMembership())))
          refused += "\n" + ResourceText(PasswordFormCatalogue, reason);
      PrintLine(stderr, refused);
      out.Result("authentication-failed", ExitAuthenticationFailed, false, refused);
      ReleaseStartUp();
      return ExitAuthenticationFailed;
    }
  }

  if (!commandLine.Force) {
    bool known = false;
    std::optional<TInstallRecord> record;
    const TRerunDecision decision = DecideFromState(&runner, *CorvaneData, settings, known, record);
    out.State(settings.StateDirectory + "/" + StateFileName, known, decision, record);
    if (decision.Unchanged) {
      LogIfOpen("Nothing to install: " + decision.Reason, 1);
      out.Result("unchanged", ExitSuccess, false, decision.Reason);
      ReleaseStartUp();
      return ExitSuccess;
    }
  } else {
    LogIfOpen("Installing whatever the record of the last installation says (--force)", 5);
  }

  RecordRun(runner, *CorvaneData, settings, "running", nullptr);
  TInstallationRun run;
  run.Settings = settings;
  run.HostPaths = HostPaths();
  run.Data = CorvaneData;
  run.ElevationPassword = password;
  run.UseSudo = useSudo;
  run.Progress = out.Progress();
  run.Resume = resume;
  dialogs.InRun = true;
  const TInstallationResult result = RunServerInstallation(run);
  dialogs.InRun = false;
  if (!result.AnotherRun.empty()) {
    // The other run keeps its record.
    const std::string text = AnotherRunText(result.AnotherRun);
    Complain(text);
    out.Result("another-run", ExitAnotherRun, false, "tevro-corvane: " + text);
    ReleaseStartUp();
    return ExitAnotherRun;
  }
  RecordRun(runner, *CorvaneData, settings, result.Succeeded ? "success" : "failed", &result);
  // For --retry and --report: what the run did, without a password.
  if (!WriteRunRecord(RecordOf(result, useSudo, answersPath, {}, CorvaneData), error))
    LogIfOpen("The record of the run cannot be written: " + error, 3);
  if (result.Stopped()) {
    // A signal stopped the run: what was and was not done, in one sentence.
    const std::string sentence = StoppedRunSentence(result);
    Complain(sentence);
    out.Result("interrupted", ExitInterrupted, true, "tevro-corvane: " + sentence, &result);
    ReleaseStartUp();
    return ExitInterrupted;
  }
  if (!out.Json()) dialogs.ShowResult(result, commandLine.Quiet);
  const int status = result.Succeeded ? ExitSuccess : ExitFailure;
  out.Result(result.Succeeded ? "installed" : "failed", status, true, dialogs.RunMessage(), &result);
  ReleaseStartUp();
  return status;
}

/// The one event of a run refused before it began: the result with exit
/// status 2 and `error`.
std::string RefusalEvent(const std::string& error) {
  TJsonObject event = Event("result");
  event.Add("verdict", "refused").Add("exit_status", ExitUsage).Add("changed", false);
  event.Add("message", "tevro-corvane: " + error);
  event.AddNull("product").AddNull("package").AddNull("script_log").AddNull("program_log");
  event.Add("failed_steps", std::vector<TJsonObject>{});
  return event.Text();
}

/// --retry: the answers file and the failed step of the last run.
int Retry(const TCommandLine& commandLine, const TInstallationSettings& settings, const TSecretVariables& variables) {
  const auto refuse = [&commandLine](const std::string& message) {
    Complain(message);
    if (commandLine.JsonProgress) PrintLine(stdout, RefusalEvent(message));
    return ExitUsage;
  };
  TRunRecord record;
  std::string error;
  if (!ReadRunRecord(record, error)) return refuse("nothing to retry: " + error + ".");
  if (record.Succeeded) return refuse("nothing to retry: the last run (" + record.Time + ") succeeded.");
  if (record.AnswersFile.empty())
    return refuse("the last run (" + record.Time +
                  ") was the wizard's, which names no answers file: save its answers on the overview and run "
                  "tevro-corvane --answers FILE.");
  TCommandLine again = commandLine;
  again.Mode = TProgramMode::Answers;
  again.AnswersFile = record.AnswersFile;
  return CheckOrInstall(again, settings, variables, record.Retry);
}

/// --report FILE: the support report of the last run.
int Report(const TCommandLine& commandLine, const TSecretVariables& variables) {
  TRunRecord record;
  std::string error;
  if (!ReadRunRecord(record, error)) {
    Complain("no report: " + error + ".");
    return ExitUsage;
  }
  TRunSecrets secrets;
  const bool secretsRead = ReadRunSecrets(
      commandLine, [&](const char* name) { return variables.Get(name); }, secrets, error);
  if (!secretsRead) {
    Complain(error);
    return ExitUsage;
  }
  TReportInput input;
  input.Run = record;
  input.Version = ProgramVersionLine();
  for (const auto& secret : {secrets.ElevationPassword, secrets.AdminPassword, secrets.UcsPassword})
    if (secret) input.Secrets.push_back(*secret);
  // The run's passwords, given as to --answers: options, variables, or the
  // answers file it named; one not given keeps the setup script's own files
  // out of the report.
  std::string answers;
  TInputFile answersFile;
  std::string unreadable;
  if (!record.AnswersFile.empty() &&
      ReadInputFile(record.AnswersFile, 1 << 20, TrustedFileOwners(), answersFile, unreadable))
    answers = answersFile.Content;
  for (const std::string& key : record.Passwords) {
    const std::optional<std::string>& option =
        key == "ucs_master_admin_password" ? secrets.UcsPassword : secrets.AdminPassword;
    const std::string inAnswers = PropertyValue(answers, key);
    if (!inAnswers.empty()) input.Secrets.push_back(inAnswers);
    if ((!option || option->empty()) && inAnswers.empty()) input.MissingPasswords.push_back(key);
  }
  // The setup script's log is root's: read through sudo or su when a
  // password is given (root reads it as it is).
  std::unique_ptr<TRunCommandElevated> runner;
  if (geteuid() != 0 && secrets.ElevationPassword)
    runner = std::make_unique<TRunCommandElevated>(*secrets.ElevationPassword, record.UseSudo, "/bin/sh", "-c");
  if (runner)
    input.ReadAsRoot = [&runner](const std::string& path, size_t limit, std::string& content) {
      return runner->Run("tail -c " + std::to_string(limit) + " -- " + runner->QuoteArgument(path), content);
    };
  if (!WriteSupportReport(input, commandLine.ReportFile, error)) {
    Complain(error);
    return ExitFailure;
  }
  PrintLine(stdout, "The support report of the run of " + record.Time + " is in " + commandLine.ReportFile + ".");
  return ExitSuccess;
}

}  // namespace

std::string ProgramVersionLine() {
  std::vector<std::string> lines;
  ReadVersionFile(ProgramDirectory() + "/../version.txt", lines);
  return VersionLogLine(lines);
}

std::vector<std::string> CheckListing(const TCorvaneData& data, const TInstallationSettings& settings) {
  const TScopedSecrets secrets({data.AdminPassword, data.UcsPassword, UrlUserInfo(data.Proxy)});
  std::vector<std::string> listing = {"properties.conf:"};
  for (const std::string& line : PropertyLines(data)) listing.push_back(MaskRunSecrets(line));
  listing.push_back("package server: " + settings.PackageUrlScheme + PackageServerUrlFor(settings, data.TevroVersion));
  return listing;
}

void RefusedCommandLineEvent(const std::vector<std::string>& arguments, const std::string& error) {
  bool json = false;
  for (size_t i = 0; i < arguments.size(); ++i)
    json = json || arguments[i] == "--progress=json" ||
           (arguments[i] == "--progress" && i + 1 < arguments.size() && arguments[i + 1] == "json");
  if (json) PrintLine(stdout, RefusalEvent(error));
}

int RunWithoutWindow(const TCommandLine& commandLine, const TInstallationSettings& settings,
                     const TSecretVariables& variables) {
  switch (commandLine.Mode) {
    case TProgramMode::Help:
      std::fputs(UsageText().c_str(), stdout);
      return ExitSuccess;
    case TProgramMode::Version:
      PrintLine(stdout, ProgramVersionLine());
      return ExitSuccess;
    case TProgramMode::Check:
    case TProgramMode::Answers:
      return CheckOrInstall(commandLine, settings, variables);
    case TProgramMode::Retry:
      return Retry(commandLine, settings, variables);
    case TProgramMode::Report:
      return Report(commandLine, variables);
    case TProgramMode::Wizard:
      break;
  }
  Complain("no window to run the wizard in");
  return ExitUsage;
}
