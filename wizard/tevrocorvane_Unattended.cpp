#include "tevrocorvane_Unattended.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "TevroLinuxInstaller_LanguageObject.h"
#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_Text.h"
#include "tevrocorvane_AnswersFile.h"
#include "tevrocorvane_ConsoleProgress.h"
#include "tevrocorvane_Installation.h"
#include "tevrocorvane_InstallationScriptExecuter.h"
#include "tevrocorvane_QueryData.h"
#include "tvlog.h"
#include "tvprogramdir.h"
#include "tvuserdialogs.h"

namespace {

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

int CheckOrInstall(const TCommandLine& commandLine, const TInstallationSettings& settings,
                   const TSecretVariables& variables) {
  const bool install = commandLine.Mode == TProgramMode::Answers;
  TAnswers answers;
  std::string error;
  if (!ReadAnswersFile(commandLine.AnswersFile, answers, error)) {
    Complain(error);
    return ExitUsage;
  }
  TRunSecrets secrets;
  const bool secretsRead = ReadRunSecrets(
      commandLine, [&](const char* name) { return variables.Get(name); }, secrets, error);
  if (!secretsRead) {
    Complain(error);
    return ExitUsage;
  }
  TakeSecrets(secrets, answers);
  if (answers.AdminGetsDefaultPassword() && !commandLine.AllowDefaultAdminPassword &&
      !answers.AllowDefaultAdminPassword()) {
    Complain(DefaultAdminPasswordRefusal());
    return ExitUsage;
  }
  // Root needs no elevation: su from root asks for nothing.
  const bool asRoot = geteuid() == 0;
  const bool useSudo = !asRoot && answers.UseSudo();
  if (install && !asRoot && !secrets.ElevationPassword) {
    Complain(std::string(useSudo ? "the sudo password (your own)" : "root's password") +
             " is missing: give it as TEVRO_PASSWORD or with --password-file FILE, or run as root.");
    return ExitUsage;
  }
  const std::string password = asRoot ? std::string() : secrets.ElevationPassword.value_or("");

  TConsoleUserDialogs dialogs;
  const TScopedUserDialogs dialogsInUse(dialogs);
  // The wizard's start-up, with the answers' language (else LANG's).
  CreateLanguageObject();
  LanguageObject->LanguageCode = answers.Value("language", LanguageCodeFromEnvironment());
  if (install) {
    OpenProgramLog();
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
  // An unsupported distribution: the message on standard error, exit status 1.
  if (RefuseUnsupportedDistribution(*CorvaneData->DistrInfo)) {
    FreeProgramLog();
    ReleaseStartUp();
    return ExitFailure;
  }
  ApplyAnswers(answers, *CorvaneData);
  if (!CorvaneData->AdminName.empty() && !answers.Has(AdminPasswordKey))
    Complain("no password for the admin user is given (TEVRO_ADMIN_PASSWORD, --admin-password-file or " +
             std::string(AdminPasswordKey) + "): it gets this build's default admin password.");

  if (!install) {
    if (!commandLine.Quiet)
      for (const std::string& line : CheckListing(*CorvaneData, settings)) PrintLine(stdout, line);
    ReleaseStartUp();
    return ExitSuccess;
  }

  if (!asRoot) {
    TRunCommandElevated runner(password, useSudo, "/bin/sh", "-c");
    std::string output;
    if (!ProveRootRights(runner, output)) {
      PrintLine(stderr, PasswordRefusalText(runner.SetUpError));
      ReleaseStartUp();
      return ExitFailure;
    }
  }
  TConsoleProgress progress(stdout);
  TInstallationRun run;
  run.Settings = settings;
  run.HostPaths = HostPaths();
  run.Data = CorvaneData;
  run.ElevationPassword = password;
  run.UseSudo = useSudo;
  run.Progress = commandLine.Quiet ? nullptr : &progress;
  dialogs.InRun = true;
  const TInstallationResult result = RunServerInstallation(run);
  dialogs.InRun = false;
  dialogs.ShowResult(result, commandLine.Quiet);
  ReleaseStartUp();
  return result.Succeeded ? ExitSuccess : ExitFailure;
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
    case TProgramMode::Wizard:
      break;
  }
  Complain("no window to run the wizard in");
  return ExitUsage;
}
