#include "tevrocorvane_Installation.h"

#include <fstream>

#include "TevroLinuxInstaller_LanguageObject.h"
#include "TevroLinuxInstaller_Leftovers.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_RunLock.h"
#include "TevroLinuxInstaller_Stop.h"
#include "TevroLinuxInstaller_Text.h"
#include "TevroLinuxInstaller_WorkingTree.h"
#include "tevrocorvane_InstallationScriptExecuter.h"
#include "tevrocorvane_QueryData.h"
#include "tvlog.h"
#include "tvuserdialogs.h"

namespace {

// Value of the first "name:value" line with this name (names compared
// without regard to case, as a name/value list does); empty when missing.
std::string VersionValue(const std::vector<std::string>& lines, const std::string& key) {
  // Splits at the first colon, so later colons stay in the value; lines without one are skipped.
  for (const std::string& line : lines) {
    const std::string::size_type colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (EqualIgnoringAsciiCase(line.substr(0, colon), key)) return line.substr(colon + 1);
  }
  return {};
}

}  // namespace

void CreateLanguageObject() {
  // Makes repeated calls possible, but pointers to the earlier object become invalid.
  delete LanguageObject;
  LanguageObject = new TLanguageObject(ProgramCommonLocaleDir, ProgramLocaleDir);
}

std::string VersionLogLine(const std::vector<std::string>& versionFileLines) {
  // "Mainversion:7" and "Subversion:3" give "7-3"; a missing entry leaves its side of the dash
  // empty.
  return "tevro-Corvane version: " + TrimBlanks(VersionValue(versionFileLines, "Mainversion")) + "-" +
         TrimBlanks(VersionValue(versionFileLines, "Subversion"));
}

// False means the file could not be opened; an empty file gives true and no lines.
bool ReadVersionFile(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  std::ifstream file(path);
  if (!file) return false;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return true;
}

namespace {

/// The user's own lock, held from the start to the end of the process.
TRunLock& UserRunLock() {
  static TRunLock lock;
  return lock;
}

std::string& OtherRun() {
  static std::string holder;
  return holder;
}

}  // namespace

std::string UserRunLockPath() { return StateDirectoryOf(HostPaths()) + "/run.lock"; }

const std::string& AnotherRunHolder() { return OtherRun(); }

void ReleaseUserRunLock() {
  UserRunLock().Release();
  OtherRun().clear();
}

std::string AnotherRunText(const std::string& holder) {
  return FillPlaceholders(ResourceText(CommonCatalogue, "rsanotherrun"), {holder});
}

bool OpenProgramLog() {
  // Before anything of the working tree or the log is touched: a second
  // start of this user's changes neither.
  OtherRun().clear();
  if (!UserRunLock().TakeOwn(UserRunLockPath()) && !UserRunLock().Holder().empty()) {
    OtherRun() = UserRunLock().Holder();
    return false;
  }
  const std::string lockError = UserRunLock().Error();
  const auto workingTreeLines = UseWorkingTreeIfInstalled(ServerPackageName);
  CreateProgramLog("tevro_corvane.log");
  for (const auto& [level, text] : workingTreeLines) LogIfOpen(text, level);
  LogIfOpen("", 0);
  std::vector<std::string> versionLines;
  if (!ReadVersionFile("../version.txt", versionLines))
    LogIfOpen("Version file ../version.txt not found or not readable", 3);
  LogIfOpen(VersionLogLine(versionLines), 1);
  LogIfOpen("", 0);
  if (!lockError.empty()) LogIfOpen(lockError + ": two runs of this user are not kept apart", 3);
  RemoveDeadDownloads(RunDirectoryAccessOf(HostPaths()), ServerPackageName);
  return true;
}

void CreateInstallationData() {
  delete CorvaneData;
  CorvaneData = new TCorvaneData();
}

void SplitDistributionText(const std::string& text, std::string& name, std::string& release) {
  // Only the first blank splits: "debian 12 x" gives "debian" and "12 x". Without a blank, the
  // whole text is the release.
  const std::string::size_type blank = text.find(' ');
  if (blank == std::string::npos) {
    name.clear();
    release = text;
    return;
  }
  name = text.substr(0, blank);
  release = text.substr(blank + 1);
}

void ApplyDistributionText(TDistributionInfo& info, const std::string& text) {
  // Unchanged text must not be split again: the name "A B" with release "7" would come back as "A"
  // and "B 7".
  if (text == info.DistributionName + " " + info.DistributionRelease) return;
  std::string name;
  std::string release;
  SplitDistributionText(text, name, release);
  info.SetDistribution(name, release);
}

bool RefuseUnsupportedDistribution(const TDistributionInfo& info) {
  if (info.SupportedDistribution != TSupportedDistribution::Other) return false;
  UserDialogs().ShowMessage(ResourceText(CommonCatalogue, "rsnosupport") + "\n\n" + SupportedDistributionsText);
  return true;
}

TInstallationResult RunServerInstallation(const TInstallationRun& run) {
  TInstallationResult result;
  result.ScriptLog = run.Settings.ScriptLog;
  if (run.Data == nullptr) {
    LogIfOpen("No installation data, nothing to install", 3);
    result.ProgramLog = ShownProgramLogName();
    return result;
  }
  const TCorvaneData& data = *run.Data;
  result.Product = data.TevroVersion;
  if (data.DistrInfo)
    result.Distribution = data.DistrInfo->DistributionName + " " + data.DistrInfo->DistributionRelease;
  result.RunDirectory = RunDirectoryOf(run.HostPaths);
  if (LogInfo != nullptr && LogInfo->PartLogOpen) result.PartLog = LogInfo->PartFileName;
  const std::string packageManager = data.DistrInfo ? data.DistrInfo->PackageManagerCommand : std::string();
  TProgress nobody;
  TLTevroServerInstallationScriptExecuter executer(run.ElevationPassword, run.UseSudo, packageManager,
                                                   ServerPackageName,
                                                   PackageServerUrlFor(run.Settings, data.TevroVersion),
                                                   run.Progress != nullptr ? *run.Progress : nobody, run.Settings);
  executer.Data = &data;
  executer.Paths = run.HostPaths;
  executer.ShowResultDialog = run.ShowResultDialog;
  executer.Resume = run.Resume;
  result.Attempt = run.Resume ? run.Resume->Attempt : 1;
  // One run as root at a time on the machine: before the first command.
  TRunLock elevatedLock;
  if (!elevatedLock.TakeRootOwned(run.Settings.RunLockFile, *executer.ElevatedRunner)) {
    if (!elevatedLock.Holder().empty()) {
      LogIfOpen("Another installation is running on this machine (" + elevatedLock.Holder() + "): nothing was done", 1);
      result.AnotherRun = elevatedLock.Holder();
      result.ProgramLog = ShownProgramLogName();
      return result;
    }
    LogIfOpen(elevatedLock.Error() + ": runs of other users are not kept apart", 3);
  }
  {
    // A signal now stops the run instead of the process.
    ClearStop();
    const TStopOnSignals stopOnSignals;
    executer.Execute();
  }
  ClearStop();
  result.Succeeded = executer.Succeeded;
  result.Package = executer.ChosenPackageDir;
  result.ProgramLog = ShownProgramLogName();
  result.ResultMessage = executer.ResultMessage;
  for (const TStepRow* failed : executer.RunSteps().FailedSteps()) result.FailedSteps.push_back(*failed);
  result.Steps = executer.RunSteps().Rows();
  result.StoppedBy = executer.StoppedBy;
  result.StoppedAt = executer.StoppedAt;
  result.ScriptStarted = executer.ScriptStarted;
  result.StoppedInScript = executer.StoppedInScript;
  result.KeptInterpreter = executer.KeptInterpreter;
  result.KeptPackage = executer.KeptPackage;
  result.UsedDownload = executer.UsedDownload;
  result.ScriptDirectory = executer.NamedForLog(executer.ScriptDirectory);
  return result;
}

std::optional<TInstallStep> FirstFailedStep(const TInstallationResult& result) {
  for (const TStepRow& row : result.Steps)
    if (row.State == TStepState::Failed) return row.Step;
  return std::nullopt;
}

TRunResume RetryAfter(const TInstallationResult& result) {
  TRunResume resume;
  resume.From = FirstFailedStep(result).value_or(TInstallStep::PackageManager);
  resume.KeptInterpreter = result.KeptInterpreter;
  resume.KeptPackage = result.KeptPackage;
  resume.UsedDownload = result.UsedDownload;
  resume.Attempt = result.Attempt + 1;
  return resume;
}

std::string StoppedRunSentence(const TInstallationResult& result) {
  const std::string& text = [&]() -> const std::string& {
    if (result.StoppedInScript) return ResourceText(ExecuterCatalogue, "rsstoppedinscript");
    if (result.ScriptStarted) return ResourceText(ExecuterCatalogue, "rsstoppedafterscript");
    return ResourceText(ExecuterCatalogue, "rsstoppedbeforescript");
  }();
  const std::string step = ResourceText(ExecuterCatalogue, StepTextIdentifier(result.StoppedAt));
  return FillPlaceholders(text, {StopCauseText(result.StoppedBy), step, result.ScriptLog});
}

int ProgramExitStatus = 0;

void EndProgramWhenLogAbandoned() {
  SetLogAbandonedHandler([] { UserDialogs().ExitProgram(0); });
}
