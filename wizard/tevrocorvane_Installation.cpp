/*
 * Prepares the program's global objects and runs the server installation with them.
 * CreateInstallationData must come before RunServerInstallation, which takes the package manager
 * and product version from CorvaneData. The distribution helpers split a confirmed "name release"
 * text, store it and end the program for an unsupported system.
 */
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

void OpenProgramLog() {
  // Runs before the log exists, so its messages are kept and logged once CreateProgramLog is done.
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

void RefuseUnsupportedDistribution(const TDistributionInfo& info) {
  if (info.SupportedDistribution != TSupportedDistribution::Other) return;
  UserDialogs().ShowMessage(ResourceText(CommonCatalogue, "rsnosupport") + "\n\n" + SupportedDistributionsText);
  FreeProgramLog();
  delete CorvaneData;
  // Leaves no dangling global pointer for code that runs during or after the exit call.
  CorvaneData = nullptr;
  UserDialogs().ExitProgram(1);
}

int RunServerInstallation(const std::string& password, bool useSudo, const TInstallationSettings& settings) {
  if (CorvaneData == nullptr) {
    LogIfOpen("No installation data, nothing to install", 3);
    return ProgramExitStatus;
  }
  // Stays empty when no distribution information is held.
  const std::string packageManager =
      CorvaneData->DistrInfo ? CorvaneData->DistrInfo->PackageManagerCommand : std::string();
  TLTevroServerInstallationScriptExecuter executer(password, useSudo, packageManager, ServerPackageName,
                                                   PackageServerUrlFor(settings, CorvaneData->TevroVersion), nullptr,
                                                   settings);
  executer.Execute();
  // The outcome is read from the global status, as Execute's own result is not used.
  return ProgramExitStatus;
}
