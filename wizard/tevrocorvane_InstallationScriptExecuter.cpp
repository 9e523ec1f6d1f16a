#include "tevrocorvane_InstallationScriptExecuter.h"

#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_StepNotes.h"
#include "tvlog.h"

namespace {

std::string Entry(const std::unique_ptr<TSplitData>& split) { return split ? split->PropertyEntry : std::string(); }

}  // namespace

std::vector<std::string> PropertyLines(const TCorvaneData& data) {
  return {
      "allow_reboot=" + Entry(data.Reboot),
      "backend=" + data.Backend,
      "dnsdomain=" + data.Domain,
      "force_copy_modules=" + Entry(data.CopyModules),
      "gateway=" + data.Gateway,
      "grafana_online_repository=" + data.GrafanaRepo,
      "install_and_configure_dhcp=" + Entry(data.Dhcp),
      "myipname=" + data.IpName,
      "myipnumber=" + data.IpNumber,
      "nameserver=" + data.Nameserver,
      "netmask=" + data.Netmask,
      "network=" + data.NetworkAddress,
      "tevro_admin_user_name=" + data.AdminName,
      "tevro_admin_user_password=" + data.AdminPassword,
      "tevro_online_repository=" + data.Repo,
      "tevro_noproxy_online_repository=" + data.RepoNoCache,
      "patch_default_link_for_bootimage=" + data.Symlink,
      "proxy=" + data.Proxy,
      "repo_kind=" + data.RepoKind,
      "ucs_master_admin_password=" + data.UcsPassword,
      "update_test=false",
  };
}

bool WritePropertiesFile(const std::string& scriptDirectory, const TCorvaneData& data, TRunCommandElevated& runner,
                         std::vector<std::string>& lines, std::string& error) {
  if (lines.empty()) lines = PropertyLines(data);
  // A line break in a value would end its line early and could add a key of
  // its own. Refused before anything is created; the value itself may be a
  // password and is not named.
  for (const std::string& line : lines) {
    if (line.find_first_of("\r\n") != std::string::npos) {
      error = "the value of " + line.substr(0, line.find('=')) + " holds a line break; properties.conf is not written";
      return false;
    }
  }
  const std::string path = scriptDirectory + "properties.conf";
  return PrepareWritableFile(path, runner, error) && WritePrivateLines(path, lines, error);
}

std::vector<std::string> TLTevroServerInstallationScriptExecuter::ConfidentialTexts() const {
  auto texts = TInstallationScriptExecuter::ConfidentialTexts();
  if (const TCorvaneData* data = Data) {
    texts.push_back(data->AdminPassword);
    texts.push_back(data->UcsPassword);
  }
  return texts;
}

void TLTevroServerInstallationScriptExecuter::PrepareInstallation() {
  TInstallationScriptExecuter::PrepareInstallation();
  ReportStepStarted(Progress, TInstallStep::Answers, ChosenPackageDir);
  const TCorvaneData* data = Data;
  std::string error = "No installation data";
  const bool written =
      data != nullptr && WritePropertiesFile(ScriptDirectory, *data, *ElevatedRunner, Properties, error);
  if (!written) ReportStepNote(Progress, TInstallStep::Answers, AnswersNotWrittenNote(error));
  ReportStepFinished(Progress, TInstallStep::Answers, written ? TStepOutcome::Done : TStepOutcome::Failed);
  if (!written) FailRun(error);
}

void TLTevroServerInstallationScriptExecuter::RunInstallationScript() {
  TInstallationScriptExecuter::RunInstallationScript();
  // The step begins with result.conf, whose failure is the step's.
  ReportStepStarted(Progress, TInstallStep::SetupScript, ChosenPackageDir);
  std::string error;
  if (!PresetResultFile(ScriptDirectory, *ElevatedRunner, error)) {
    ReportStepNote(Progress, TInstallStep::SetupScript, ResultFileNotPreparedNote(error));
    ReportStepFinished(Progress, TInstallStep::SetupScript, TStepOutcome::Failed);
    FailRun(error);
    return;
  }
  // Without a usable interpreter result.conf keeps "failed".
  const bool ready = InterpreterReady();
  if (ready) {
    // The verdict comes from result.conf alone; the runner logs the outcome.
    ElevatedRunner->Run(ElevatedRunner->QuoteArgument(InterpreterPath()) + " -batch " +
                            ElevatedRunner->QuoteArgument(ScriptDirectory + "setup.tevroscript") + " " +
                            ElevatedRunner->QuoteArgument(Settings.ScriptLog),
                        CommandOutput);
  }
  const int exitCode = ElevatedRunner->LastExitCode;
  std::string verdict;
  const bool read = ReadResultFile(ScriptDirectory, verdict, error);
  const bool succeeded = read && verdict != "failed";
  ScriptSucceeded = succeeded;
  if (!succeeded)
    ReportStepNote(Progress, TInstallStep::SetupScript,
                   !ready ? NoInterpreterNote()
                   : read ? SetupScriptFailedNote(exitCode)
                          : ResultFileUnreadableNote(exitCode));
  ReportStepFinished(Progress, TInstallStep::SetupScript, succeeded ? TStepOutcome::Done : TStepOutcome::Failed);
}

std::string TLTevroServerInstallationScriptExecuter::ResultLine() const {
  std::string line;
  std::string error;
  if (ReadResultFile(ScriptDirectory, line, error)) return line;
  LogIfOpen("Error in the installation run: " + error, 3);
  return "failed";
}

bool TLTevroServerInstallationScriptExecuter::ShouldTryOlderVersion() {
  return ResultLine() == "failed" && UseLatestPackage;
}

void TLTevroServerInstallationScriptExecuter::ReportResult() {
  const TCorvaneData* data = Data;
  if (data == nullptr) LogIfOpen("Error in the installation run: No installation data", 3);
  ShowInstallationResult(RunError ? std::string("failed") : ResultLine(), data != nullptr ? data->TevroVersion : "",
                         Settings.ScriptLog);
}
