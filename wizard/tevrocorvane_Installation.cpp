#include "tevrocorvane_Installation.h"

#include <fstream>

#include "TevroLinuxInstaller_LanguageObject.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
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
  for (const std::string& line : lines) {
    const std::string::size_type colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (EqualIgnoringAsciiCase(line.substr(0, colon), key)) return line.substr(colon + 1);
  }
  return {};
}

}  // namespace

void CreateLanguageObject() {
  delete LanguageObject;
  LanguageObject = new TLanguageObject(ProgramCommonLocaleDir, ProgramLocaleDir);
}

std::string VersionLogLine(const std::vector<std::string>& versionFileLines) {
  return "tevro-Corvane version: " + TrimBlanks(VersionValue(versionFileLines, "Mainversion")) + "-" +
         TrimBlanks(VersionValue(versionFileLines, "Subversion"));
}

bool ReadVersionFile(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  std::ifstream file(path);
  if (!file) return false;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return true;
}

void OpenProgramLog() {
  const auto workingTreeLines = UseWorkingTreeIfInstalled(ServerPackageName);
  CreateProgramLog("tevro_corvane.log");
  for (const auto& [level, text] : workingTreeLines) LogIfOpen(text, level);
  LogIfOpen("", 0);
  std::vector<std::string> versionLines;
  if (!ReadVersionFile("../version.txt", versionLines))
    LogIfOpen("Version file ../version.txt not found or not readable", 3);
  LogIfOpen(VersionLogLine(versionLines), 1);
  LogIfOpen("", 0);
}

void CreateInstallationData() {
  delete CorvaneData;
  CorvaneData = new TCorvaneData();
}

void SplitDistributionText(const std::string& text, std::string& name, std::string& release) {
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
  const std::string packageManager = data.DistrInfo ? data.DistrInfo->PackageManagerCommand : std::string();
  // The run's own list of its steps, for the failed ones of the result.
  TStepList steps(!TrimBlanks(packageManager).empty());
  TProgress nobody;
  TProgressTee watchers({run.Progress != nullptr ? run.Progress : &nobody, &steps});
  TLTevroServerInstallationScriptExecuter executer(
      run.ElevationPassword, run.UseSudo, packageManager, ServerPackageName,
      PackageServerUrlFor(run.Settings, data.TevroVersion), watchers, run.Settings);
  executer.Data = &data;
  executer.Paths = run.HostPaths;
  executer.Execute();
  result.Succeeded = executer.Succeeded;
  result.Package = executer.ChosenPackageDir;
  result.ProgramLog = ShownProgramLogName();
  for (const TStepRow* failed : steps.FailedSteps()) result.FailedSteps.push_back(*failed);
  return result;
}

int ProgramExitStatus = 0;

void EndProgramWhenLogAbandoned() {
  SetLogAbandonedHandler([] { UserDialogs().ExitProgram(0); });
}
