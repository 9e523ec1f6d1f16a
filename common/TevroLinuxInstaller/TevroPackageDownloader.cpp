#include "TevroPackageDownloader.h"

#include <dirent.h>
#include <fnmatch.h>
#include <unistd.h>

#include "TevroLinuxInstaller_RunCommand.h"
#include "tvlog.h"
#include "tvprogramdir.h"

namespace {

constexpr size_t LoggedErrorBytes = 1000;

/// `pattern` as shell text in which only the wildcards '*' and '?' stay
/// outside quotes, so the shell expands them and nothing else.
std::string QuoteKeepingWildcards(const std::string& pattern) {
  std::string word;
  std::string literal;
  for (char c : pattern) {
    if (c == '*' || c == '?') {
      if (!literal.empty()) word += QuoteForShell(literal);
      literal.clear();
      word += c;
    } else {
      literal += c;
    }
  }
  if (!literal.empty()) word += QuoteForShell(literal);
  return word;
}

bool ChangeDirectory(const std::string& directory) {
  if (chdir(directory.c_str()) == 0) return true;
  LogIfOpen("Could not change to directory " + directory, 3);
  return false;
}

}  // namespace

std::vector<std::string> FindMatches(const std::string& directory, const std::string& pattern) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0) names.push_back(name);
  }
  closedir(dir);
  return names;
}

std::string VersionOfDirectory(const std::string& name) {
  const size_t first = name.find('_');
  return first == std::string::npos ? std::string() : name.substr(first + 1);
}

std::string VersionOfDownloadedDirectory(const std::string& name) {
  const size_t first = name.find('_');
  if (first == std::string::npos) return {};
  const size_t second = name.find('_', first + 1);
  return second == std::string::npos ? std::string() : name.substr(second + 1);
}

std::string VersionOfArchive(const std::string& name) {
  const size_t first = name.find('_');
  if (first == std::string::npos) return {};
  const size_t end = name.find(".tevro", first + 1);
  return name.substr(first + 1, end == std::string::npos ? std::string::npos : end - first - 1);
}

bool RunShellCommand(const std::string& command, std::string& output, const std::string& shell) {
  LogIfOpen("Shell command: " + command, 6);
  output.clear();
  if (RunProgramCapture(shell, {"-c", command}, output, true)) {
    LogIfOpen("Shell output: " + output, 7);
    return true;
  }
  if (output.size() > LoggedErrorBytes)
    LogIfOpen("Error in RunCommand: " + output.substr(0, LoggedErrorBytes) + "...", 6);
  else
    LogIfOpen("Error in RunCommand: " + output, 6);
  return false;
}

bool ExtractCpioArchive(const std::string& file) {
  std::string output;
  // Archives come from the network: no member may land outside the
  // working directory.
  if (RunShellCommand("cpio --extract --no-absolute-filenames < " + QuoteKeepingWildcards(file), output,
                      "/bin/bash")) {
    LogIfOpen(file + " successfully extracted", 6);
    return true;
  }
  LogIfOpen(file + " extraction failed", 1);
  return false;
}

TTevroPackageDownloader::TTevroPackageDownloader(const std::string& packageName, const std::string& packageUrl,
                                                 TRunCommandElevated* runner,
                                                 const std::string& packageManagerCommand)
    : PackageName(packageName),
      PackageUrl(packageUrl),
      PackageManagerCommand(packageManagerCommand),
      ElevatedRunner(runner) {}

void TTevroPackageDownloader::InstallWget() {
  ElevatedRunner->Run(PackageManagerCommand + "update", CommandOutput);
  ElevatedRunner->Run(PackageManagerCommand + "install wget", CommandOutput);
}

void TTevroPackageDownloader::DownloadPackage() {
  InstallWget();
  // The accept pattern is quoted so that an archive already lying here does
  // not replace it; wget matches it against the listed names itself.
  RunShellCommand("wget -A " + QuoteForShell(PackageName + "_*.tevro") + " -r -l 1 " +
                      QuoteForShell(UrlScheme + PackageUrl) + " -nd",
                  CommandOutput);
}

void TTevroPackageDownloader::ReadDownloadedVersion() {
  const auto found = FindMatches(".", PackageName + "_*.tevro");
  if (found.empty()) {
    Success = false;
    return;
  }
  DownloadedVersion = VersionOfArchive(found.front());
  DownloadDirName = "downloaded_" + PackageName + "_" + DownloadedVersion;
}

void TTevroPackageDownloader::ReadDefaultVersion() {
  const auto found = FindMatches("..", PackageName + "_*");
  if (!found.empty()) DefaultVersion = VersionOfDirectory(found.front());
}

bool TTevroPackageDownloader::AreVersionsEqual() {
  ReadDownloadedVersion();
  ReadDefaultVersion();
  return DefaultVersion == DownloadedVersion;
}

void TTevroPackageDownloader::RemoveDownloadedPackage() {
  RunShellCommand("rm " + QuoteForShell(PackageName + "_" + DownloadedVersion + ".tevro"), CommandOutput);
}

void TTevroPackageDownloader::RemoveOldDownloads() {
  if (FindMatches("..", "downloaded_" + PackageName + "_*").empty()) return;
  RunShellCommand("rm -rf " + QuoteKeepingWildcards("../downloaded_" + PackageName + "_*"), CommandOutput);
}

void TTevroPackageDownloader::CreateDownloadDirectories() {
  const std::string base = "../" + DownloadDirName;
  RunShellCommand("mkdir " + QuoteForShell(base), CommandOutput);
  RunShellCommand("mkdir " + QuoteForShell(base + "/CLIENT_DATA"), CommandOutput);
  RunShellCommand("mkdir " + QuoteForShell(base + "/TEVRO"), CommandOutput);
}

void TTevroPackageDownloader::InstallUnpackTools() {
  ElevatedRunner->Run(PackageManagerCommand + "install cpio", CommandOutput);
  ElevatedRunner->Run(PackageManagerCommand + "install gzip", CommandOutput);
}

void TTevroPackageDownloader::ExtractArchiveStep(const std::string& file) {
  if (!ExtractCpioArchive(file)) Success = false;
}

void TTevroPackageDownloader::UnpackPackageFile() {
  InstallUnpackTools();
  ExtractArchiveStep(PackageName + "_*.tevro");
  RunShellCommand("gunzip CLIENT_DATA.cpio.gz TEVRO.cpio.gz", CommandOutput);
}

void TTevroPackageDownloader::CheckOutputForError() {
  if (CommandOutput.find("Error") != std::string::npos) Success = false;
}

void TTevroPackageDownloader::MoveInnerArchives() {
  const std::string base = "../" + DownloadDirName;
  RunShellCommand("mv CLIENT_DATA.cpio " + QuoteForShell(base + "/CLIENT_DATA/"), CommandOutput);
  CheckOutputForError();
  RunShellCommand("mv TEVRO.cpio " + QuoteForShell(base + "/TEVRO/"), CommandOutput);
  CheckOutputForError();
}

void TTevroPackageDownloader::ExtractInnerArchives() {
  // Each inner archive is unpacked only inside its own directory: when that
  // directory cannot be entered, extracting here would scatter its members
  // over the program's directory.
  if (ChangeDirectory("../" + DownloadDirName + "/CLIENT_DATA/")) {
    ExtractArchiveStep("CLIENT_DATA.cpio");
    if (ChangeDirectory("../TEVRO/"))
      ExtractArchiveStep("TEVRO.cpio");
    else
      Success = false;
  } else {
    Success = false;
  }
  ChangeDirectory(ProgramDirectory());
}

void TTevroPackageDownloader::RemoveArchives() {
  const std::string base = "../" + DownloadDirName;
  RunShellCommand("rm " + QuoteKeepingWildcards(PackageName + "_*.tevro"), CommandOutput);
  CheckOutputForError();
  RunShellCommand("rm " + QuoteForShell(base + "/CLIENT_DATA/CLIENT_DATA.cpio"), CommandOutput);
  CheckOutputForError();
  RunShellCommand("rm " + QuoteForShell(base + "/TEVRO/TEVRO.cpio"), CommandOutput);
  CheckOutputForError();
}

void TTevroPackageDownloader::UnpackDownloadedPackage() {
  RemoveOldDownloads();
  CreateDownloadDirectories();
  UnpackPackageFile();
  MoveInnerArchives();
  ExtractInnerArchives();
  RemoveArchives();
}

void TTevroPackageDownloader::LogDownloadResult() {
  if (Success)
    LogIfOpen(PackageName + " successfully downloaded (version " + DownloadedVersion + ")", 1);
  else
    LogIfOpen("Downloading latest " + PackageName + " failed. Using default " + PackageName + ":", 1);
}

bool DownloadLatestPackage(const std::string& packageName, const std::string& packageUrl,
                           TRunCommandElevated& runner, const std::string& packageManagerCommand,
                           const std::string& urlScheme) {
  LogIfOpen("Try downloading latest " + packageName + ":", 5);
  ChangeDirectory(ProgramDirectory());
  TTevroPackageDownloader downloader(packageName, packageUrl, &runner, packageManagerCommand);
  downloader.UrlScheme = urlScheme;
  downloader.DownloadPackage();
  // Without any archive there is nothing to compare (and nothing to remove),
  // even when no default package exists either.
  if (downloader.AreVersionsEqual() && downloader.Success) {
    LogIfOpen("Downloaded and default " + packageName + " are equal: Remove downloaded " + packageName + " again",
              5);
    downloader.RemoveDownloadedPackage();
    return false;
  }
  if (downloader.Success) downloader.UnpackDownloadedPackage();
  downloader.LogDownloadResult();
  return downloader.Success;
}
