#include "tevrocorvane_InstallationScriptExecuter.h"

#include <stdexcept>

#include "TevroLinuxInstaller_RunCommand.h"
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

void WritePropertiesFile(const std::string& scriptDirectory, const TCorvaneData& data, TRunCommandElevated& runner,
                         std::vector<std::string>& lines) {
  if (lines.empty()) lines = PropertyLines(data);
  // A line break in a value would end its line early and could add a key of
  // its own. Refused before anything is created; the value itself may be a
  // password and is not named.
  for (const std::string& line : lines) {
    if (line.find_first_of("\r\n") != std::string::npos)
      throw std::runtime_error("the value of " + line.substr(0, line.find('=')) +
                               " holds a line break; properties.conf is not written");
  }
  const std::string path = scriptDirectory + "properties.conf";
  PrepareWritableFile(path, runner);
  WritePrivateLines(path, lines);
}

TCorvaneData& TLTevroServerInstallationScriptExecuter::InstallationData() const {
  if (Data != nullptr) return *Data;
  if (CorvaneData == nullptr) throw std::runtime_error("No installation data");
  return *CorvaneData;
}

std::vector<std::string> TLTevroServerInstallationScriptExecuter::ConfidentialTexts() const {
  auto texts = TInstallationScriptExecuter::ConfidentialTexts();
  const TCorvaneData* data = Data != nullptr ? Data : CorvaneData;
  if (data != nullptr) {
    texts.push_back(data->AdminPassword);
    texts.push_back(data->UcsPassword);
  }
  return texts;
}

void TLTevroServerInstallationScriptExecuter::PrepareInstallation() {
  TInstallationScriptExecuter::PrepareInstallation();
  ReportStepStarted(TInstallStep::Answers, ChosenPackageDir);
  const TStepEnd answersEnd(TInstallStep::Answers);
  WritePropertiesFile(ScriptDirectory, InstallationData(), *ElevatedRunner, Properties);
}

void TLTevroServerInstallationScriptExecuter::RunInstallationScript() {
  TInstallationScriptExecuter::RunInstallationScript();
  PresetResultFile(ScriptDirectory, *ElevatedRunner);
  ReportStepStarted(TInstallStep::SetupScript, ChosenPackageDir);
  // Without a usable interpreter result.conf keeps "failed".
  if (InterpreterReady()) {
    // The verdict comes from result.conf alone; the runner logs the outcome.
    ElevatedRunner->Run(ElevatedRunner->QuoteArgument(InterpreterPath()) + " -batch " +
                            ElevatedRunner->QuoteArgument(ScriptDirectory + "setup.tevroscript") + " " +
                            ElevatedRunner->QuoteArgument(ScriptLog),
                        CommandOutput);
  }
  bool succeeded = false;
  try {
    succeeded = ReadResultFile(ScriptDirectory) != "failed";
  } catch (const std::exception&) {
    // Logged when the verdict is taken.
  }
  ReportStepFinished(TInstallStep::SetupScript, succeeded ? TStepOutcome::Done : TStepOutcome::Failed);
}

std::string TLTevroServerInstallationScriptExecuter::ResultLine() const {
  try {
    return ReadResultFile(ScriptDirectory);
  } catch (const std::exception& error) {
    LogIfOpen(std::string("Error in the installation run: ") + error.what(), 3);
    return "failed";
  }
}

bool TLTevroServerInstallationScriptExecuter::ShouldTryOlderVersion() {
  return ResultLine() == "failed" && UseLatestPackage;
}

void TLTevroServerInstallationScriptExecuter::ReportResult() {
  std::string product;
  try {
    product = InstallationData().TevroVersion;
  } catch (const std::exception& error) {
    LogIfOpen(std::string("Error in the installation run: ") + error.what(), 3);
  }
  ShowInstallationResult(RunError ? std::string("failed") : ResultLine(), product, ScriptLog);
}
