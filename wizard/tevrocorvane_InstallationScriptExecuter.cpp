#include "tevrocorvane_InstallationScriptExecuter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "TevroLinuxInstaller_Leftovers.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_StepNotes.h"
#include "TevroLinuxInstaller_Text.h"
#include "tvlog.h"
#include "tvprogramdir.h"

namespace {

// A split that was never created gives an empty value, so its key still appears, as in
// "allow_reboot=".
std::string Entry(const std::unique_ptr<TSplitData>& split) { return split ? split->PropertyEntry : std::string(); }

}  // namespace

// Values are joined on unescaped and both passwords stand in plain text, so the result must be
// treated as confidential.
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
  // its own, also one that only some readers split at (VT, FF, RS, NEL,
  // U+2028, ...). Refused before anything is created; the value itself may
  // be a password and is not named.
  for (const std::string& line : lines) {
    if (const char* lineBreak = LineBreakIn(line)) {
      error = "the value of " + line.substr(0, line.find('=')) + " holds a line break (" + lineBreak +
              "); properties.conf is not written";
      return false;
    }
  }
  const std::string path = scriptDirectory + "properties.conf";
  return PrepareWritableFile(path, runner, error) && WriteHandedOverFile(path, lines, error);
}

std::vector<std::string> PropertyLinesWithoutPasswords(const std::vector<std::string>& lines) {
  std::vector<std::string> kept = lines;
  for (std::string& line : kept)
    for (const char* key : {"tevro_admin_user_password=", "ucs_master_admin_password="})
      if (line.rfind(key, 0) == 0) line = key;
  return kept;
}

bool RemovePasswordsFromPropertiesFile(const std::string& path, const std::vector<std::string>& lines,
                                       TRunCommandElevated& runner, std::string& error) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    error = "Cannot check " + path + ": " + std::strerror(errno);
    return false;
  }
  // What the script put there in place of the file holds nothing of it.
  if (S_ISDIR(info.st_mode)) return true;
  if (IsOwnSingleFile(info) && WriteHandedOverFile(path, PropertyLinesWithoutPasswords(lines), error)) return true;
  // Not the file the wizard wrote any more, or not writable: it goes as a
  // whole (by root in a directory of root's; a link, not its target).
  if (unlink(path.c_str()) != 0 && (errno == EACCES || errno == EPERM)) {
    std::string output;
    runner.Run("rm -f -- " + runner.QuoteArgument(PathForChild(path, runner.WorkingDirectory)), output);
  }
  if (lstat(path.c_str(), &info) == 0 || errno != ENOENT) {
    error = path + " still holds the passwords: it could neither be rewritten nor removed";
    return false;
  }
  error.clear();
  return true;
}

std::vector<std::string> TLTevroServerInstallationScriptExecuter::ConfidentialTexts() const {
  auto texts = TInstallationScriptExecuter::ConfidentialTexts();
  if (const TCorvaneData* data = Data) {
    texts.push_back(data->AdminPassword);
    texts.push_back(data->UcsPassword);
    // A user and password in the proxy's address (its user-info).
    texts.push_back(UrlUserInfo(data->Proxy));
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
  if (written) PasswordsOnDisk.push_back(ScriptDirectory + "properties.conf");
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
    RemovePasswordsFromDisk();
    return;
  }
  // Without a usable interpreter result.conf keeps "failed".
  const bool ready = InterpreterReady();
  if (ready) {
    // The verdict comes from result.conf alone; the runner logs the outcome.
    // Root's shell starts in the run directory, where a held one's script
    // is reached relative to it. The page and the console show the
    // script's command, the log what root's shell runs around it.
    const std::string script = ElevatedRunner->QuoteArgument(InterpreterPath()) + " -batch " +
                               ElevatedRunner->QuoteArgument(PathForChild(ScriptDirectory + "setup.tevroscript",
                                                                          ElevatedRunner->WorkingDirectory)) +
                               " " + ElevatedRunner->QuoteArgument(Settings.ScriptLog);
    ElevatedRunner->Run(SupervisedScriptCommand(script, InterpreterDirectory, Settings.ScriptLog, OwnerOfThisProcess()),
                        CommandOutput, script);
  }
  // The script's exit code, before the removal of the passwords runs commands of its own.
  const int exitCode = ElevatedRunner->LastExitCode;
  RemovePasswordsFromDisk();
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

void TLTevroServerInstallationScriptExecuter::RemovePasswordsFromDisk() {
  std::vector<std::string> paths;
  paths.swap(PasswordsOnDisk);
  for (const std::string& path : paths) {
    std::string error;
    if (RemovePasswordsFromPropertiesFile(path, Properties, *ElevatedRunner, error))
      LogIfOpen("The passwords were removed from " + NamedForLog(path), 6);
    else
      LogIfOpen("Error in the installation run: " + NamedForLog(error), 3);
  }
}

std::string TLTevroServerInstallationScriptExecuter::ResultLine() const {
  std::string line;
  std::string error;
  if (ReadResultFile(ScriptDirectory, line, error)) return line;
  LogIfOpen("Error in the installation run: " + NamedForLog(error), 3);
  return "failed";
}

bool TLTevroServerInstallationScriptExecuter::ShouldTryOlderVersion() {
  // The file is read before UseLatestPackage is tested, so an unreadable result.conf is logged
  // even when no older version can be tried.
  return ResultLine() == "failed" && UseLatestPackage;
}

void TLTevroServerInstallationScriptExecuter::ReportResult() {
  // A run that stopped half-way has not removed them yet.
  RemovePasswordsFromDisk();
  const TCorvaneData* data = Data;
  if (data == nullptr) LogIfOpen("Error in the installation run: No installation data", 3);
  ShowInstallationResult(RunError ? std::string("failed") : ResultLine(), data != nullptr ? data->TevroVersion : "",
                         Settings.ScriptLog);
}
