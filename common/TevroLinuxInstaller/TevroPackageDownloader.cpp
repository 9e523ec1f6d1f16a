#include "TevroPackageDownloader.h"

#include <dirent.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TevroLinuxInstaller_ArchiveCheck.h"
#include "TevroLinuxInstaller_Leftovers.h"
#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_SignatureCheck.h"
#include "TevroLinuxInstaller_StepNotes.h"
#include "TevroLinuxInstaller_Stop.h"
#include "TevroLinuxInstaller_Text.h"
#include "TevroLinuxInstaller_WgetProgress.h"
#include "tvlog.h"
#include "tvprogramdir.h"

namespace {

/// `pattern` as shell text in which only the wildcards '*' and '?' stay
/// outside quotes, so the shell expands them and nothing else.
std::string QuoteKeepingWildcards(const std::string& pattern) {
  // Literal text is collected until a wildcard or the end, then quoted in one piece. For
  // "../downloaded_tool_*" the result is the quoted text "../downloaded_tool_" followed by a bare
  // *. Other shell characters, such as a blank, $ or [, stay inside the quotes.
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

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

/// wget could not write what it fetched: what is there is no download.
bool IsWriteFault(const std::string& reason) {
  return reason.find("Cannot write to") != std::string::npos || reason.find("No space left") != std::string::npos ||
         reason.find("passed the size limit") != std::string::npos;
}

}  // namespace

std::vector<std::string> MatchingNames(const std::vector<std::string>& names, const std::string& pattern) {
  std::vector<std::string> matching;
  for (const std::string& name : names)
    if (name != "." && name != ".." && fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0)
      matching.push_back(name);
  return matching;
}

std::vector<std::string> FindMatches(const std::string& directory, const std::string& pattern) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  return MatchingNames(names, pattern);
}

// "tool_1.2" gives "1.2", a name without an underscore gives an empty text. The package name
// itself must hold no underscore, or its tail would count as part of the version.
std::string VersionOfDirectory(const std::string& name) {
  const size_t first = name.find('_');
  return first == std::string::npos ? std::string() : name.substr(first + 1);
}

// Skips two underscores, one after "downloaded" and one after the package name:
// "downloaded_tool_1.2" gives "1.2".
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
  // For "tool_1.2.tevro" first is 4 and end is 8, so 8 - 4 - 1 = 3 characters from position 5 give
  // "1.2". Without the suffix the rest of the name is the version.
  return name.substr(first + 1, end == std::string::npos ? std::string::npos : end - first - 1);
}

bool RunShellCommand(const std::string& command, std::string& output, const std::string& shell) {
  return RunShellCommand(command, output, shell, std::string());
}

bool RunShellCommand(const std::string& command, std::string& output, const std::string& shell,
                     const std::string& workingDirectory) {
  int ignored = 0;
  return RunShellCommand(command, output, shell, workingDirectory, ignored);
}

bool RunShellCommand(const std::string& command, std::string& output, const std::string& shell,
                     const std::string& workingDirectory, int& exitCode) {
  exitCode = ExitCodeNotStarted;
  return RunAndLogShellCommand(command, output, [&] {
    TChildOptions options;
    options.WorkingDirectory = workingDirectory;
    TChildResult result = RunChild(shell, {"-c", command}, options);
    exitCode = ExitCodeOf(result);
    return result;
  });
}

bool ExtractCpioArchive(const std::string& file) { return ExtractCpioArchive(file, std::string()); }

bool ExtractCpioArchive(const std::string& file, const std::string& directory) {
  std::string output;
  // Archives come from the network: no member may land outside the
  // directory. With --quiet cpio prints nothing unless something went
  // wrong; it exits 0 also after refusing to create a member.
  const bool ran = RunShellCommand("cpio --extract --quiet --no-absolute-filenames < " + QuoteKeepingWildcards(file),
                                   output, "/bin/bash", directory);
  if (ran && TrimBlanks(output).empty()) {
    LogIfOpen(file + " successfully extracted", 6);
    return true;
  }
  if (ran) LogIfOpen("cpio reported a problem with " + file + ": " + ErrorOutputForLog(output), 3);
  LogIfOpen(file + " extraction failed", 1);
  return false;
}

void RunPackageManagerStep(TRunCommandElevated& runner, const std::string& packageManagerCommand,
                           const std::string& step, std::string& output) {
  if (TrimBlanks(packageManagerCommand).empty()) {
    LogIfOpen("No package-manager command for this distribution: skipped \"" + step + "\"", 5);
    return;
  }
  // The two parts are joined without a separator, so the command must end with its own blank. No
  // result is returned: a tool that could not be installed shows up when a later command needs it.
  runner.Run(packageManagerCommand + step, output);
}

// The option brings its own leading blank, so callers can append it directly to a command.
std::string HttpsOnlyOption(const std::string& url) { return StartsWith(url, "https://") ? " --https-only" : ""; }

namespace {

/// The line LimitedWget prints when a file passed the size limit.
constexpr const char* SizeLimitPassed = "wget was stopped: a file passed the size limit of ";

}  // namespace

std::string LimitedWget(const std::string& arguments, const TWgetLimits& limits) {
  const uint64_t blocks = (limits.MaxFileBytes + 511) / 512;
  const std::string seconds = std::to_string(limits.TimeoutSeconds);
  const std::string limit = std::to_string(limits.MaxFileBytes) + " bytes";
  // 153: the shell's status of a child that SIGXFSZ ended.
  return "ulimit -f " + std::to_string(blocks) + " && LC_ALL=C wget" + WgetBaseOptions() + " --dns-timeout=" + seconds +
         " --connect-timeout=" + seconds + " --read-timeout=" + seconds + " --tries=" + std::to_string(limits.Tries) +
         " --waitretry=" + std::to_string(std::min(limits.TimeoutSeconds, 10)) + " " + arguments +
         " || { s=$?; [ $s -ne 153 ] || echo " + QuoteForShell(SizeLimitPassed + limit) + "; exit $s; }";
}

std::string WgetFailureReason(const std::string& wgetOutput) {
  static const char* const Failures[] = {"Cannot write to", "No space left", "failed: ",   "ERROR ",
                                         "ERROR:",          "Unable to ",    "unable to ", "Giving up",
                                         "Read error",      SizeLimitPassed, "error",      "Error"};
  std::string reason;
  for (std::string line : SplitOutputLines(wgetOutput)) {
    // The mark of a failed elevated command is not wget's.
    if (line.rfind(FailedCommandPrefix, 0) == 0) line.erase(0, std::strlen(FailedCommandPrefix));
    for (const char* failure : Failures)
      if (line.find(failure) != std::string::npos) {
        reason = TrimBlanks(line);
        break;
      }
  }
  return reason;
}

std::vector<std::string> RequestedUrls(const std::string& wgetOutput) {
  std::vector<std::string> urls;
  for (const std::string& line : SplitOutputLines(wgetOutput)) {
    std::string url;
    if (WgetRequestAddress(line, url)) urls.push_back(url);
  }
  return urls;
}

bool DownloadStayedOnHttps(const std::string& url, const std::string& wgetOutput) {
  const std::vector<std::string> requested = RequestedUrls(wgetOutput);
  if (requested.empty()) {
    // wget prints a request line for every request it makes; without one
    // nothing says where the download went.
    LogIfOpen("Download from " + url + " refused: wget printed none of its request lines", 3);
    return false;
  }
  if (!StartsWith(url, "https://")) return true;
  for (const std::string& address : requested) {
    if (StartsWith(address, "https://")) continue;
    LogIfOpen("Download from " + url + " refused: it was redirected to " + address + ", which is not HTTPS", 3);
    return false;
  }
  return true;
}

int CompareVersionsByteWise(const std::string& a, const std::string& b) {
  // std::string compares like memcmp: bytes as unsigned, a prefix first.
  const int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int CompareVersions(const std::string& a, const std::string& b) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      size_t endA = i;
      size_t endB = j;
      while (endA < a.size() && digit(a[endA])) ++endA;
      while (endB < b.size() && digit(b[endB])) ++endB;
      // More digits without leading zeros: the greater number.
      if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
      const int order = a.compare(i, endA - i, b, j, endB - j);
      if (order != 0) return order < 0 ? -1 : 1;
      i = endA;
      j = endB;
      continue;
    }
    if (digit(a[i]) != digit(b[j])) {
      // A number against other bytes: the byte decides, as it would alone.
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  return CompareVersionsByteWise(a, b);
}

std::string NewestByVersion(const std::vector<std::string>& names,
                            const std::function<std::string(const std::string&)>& versionOf,
                            const std::function<int(const std::string&, const std::string&)>& compare) {
  std::string newest;
  std::string newestVersion;
  for (const std::string& name : names) {
    const std::string version = versionOf(name);
    if (newest.empty() || compare(version, newestVersion) > 0) {
      newest = name;
      newestVersion = version;
    }
  }
  return newest;
}

TTevroPackageDownloader::TTevroPackageDownloader(const std::string& packageName, const std::string& packageUrl,
                                                 TRunCommandElevated* runner, const std::string& packageManagerCommand)
    : PackageName(packageName),
      PackageUrl(packageUrl),
      PackageManagerCommand(packageManagerCommand),
      ElevatedRunner(runner),
      RunDirectoryPath(RunDirectoryAccessOf(HostPaths())),
      directory_(RunDirectoryPath) {}

bool TTevroPackageDownloader::ChangeDirectory(const std::string& directory) {
  // Resolved like a chdir: a relative name from the current directory, each
  // ".." from the directory it stands in.
  const std::string path = InDirectory(directory);
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(path.c_str(), X_OK) == 0) {
    directory_ = path;
    return true;
  }
  LogIfOpen("Could not change to directory " + directory, 3);
  return false;
}

std::string TTevroPackageDownloader::InDirectory(const std::string& name) const {
  return !name.empty() && name.front() == '/' ? name : directory_ + "/" + name;
}

bool TTevroPackageDownloader::RunCommand(const std::string& command, std::string& output) {
  return RunShellCommand(command, output, "/bin/sh", directory_, LastExitCode);
}

void TTevroPackageDownloader::Require(const std::string& command) {
  if (!RunCommand(command, CommandOutput)) Refuse(ArchiveNotUnpackedNote(ChosenArchive));
}

void TTevroPackageDownloader::Refuse(const std::string& note) {
  Success = false;
  if (Note.empty()) Note = note;
}

bool TTevroPackageDownloader::EnterWorkDirectory() {
  return ChangeDirectory(RunDirectoryPath) && ChangeDirectory(WorkDirectory);
}

void TTevroPackageDownloader::InstallWget() {
  RunPackageManagerStep(*ElevatedRunner, PackageManagerCommand, "update", CommandOutput);
  RunPackageManagerStep(*ElevatedRunner, PackageManagerCommand, "install wget", CommandOutput);
}

void TTevroPackageDownloader::DownloadPackage() {
  InstallWget();
  // A fresh directory for this download only: nothing of an earlier run can
  // be mistaken for part of it, and a failure is removed as a whole.
  std::string pattern = InDirectory("../downloading_" + PackageName + ".XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) {
    LogIfOpen("Cannot create a download directory beside " + RunDirectoryPath + ": " + std::strerror(errno), 3);
    Refuse(NoDownloadDirectoryNote());
    return;
  }
  WorkDirectory = "../" + pattern.substr(pattern.rfind('/') + 1);
  LogIfOpen("Download directory: " + WorkDirectory, 6);
  // A later run removes it once this process is gone, however it ended.
  std::string error;
  if (!MarkOwner(pattern, error)) LogIfOpen(error, 3);
  if (!EnterWorkDirectory()) {
    Refuse(NoDownloadDirectoryNote());
    return;
  }
  if (!FromKept.empty()) {
    // Kept from an earlier attempt of this run: no download, the copy and
    // its signature (checked again before it is used) take its place.
    std::error_code copyError;
    for (const std::string& suffix : {std::string(), std::string(SignatureSuffix)})
      if (!copyError)
        std::filesystem::copy_file(InDirectory(std::string("../") + KeptPrefix + FromKept + suffix),
                                   InDirectory(FromKept + suffix), copyError);
    if (!copyError) {
      LogIfOpen("The kept " + FromKept + " of the previous attempt is used; its signature is checked again", 5);
      return;
    }
    LogIfOpen("The kept " + FromKept + " cannot be used (" + copyError.message() + "): it is downloaded again", 3);
    FromKept.clear();
  }
  // The accept pattern is quoted so that the shell leaves it to wget.
  const std::string url = UrlScheme + PackageUrl;
  ListingRead = RunCommand(LimitedWget("-A " + QuoteForShell(PackageName + "_*.tevro") + " -r -l 1" +
                                           HttpsOnlyOption(url) + " " + QuoteForShell(url) + " -nd",
                                       Limits),
                           CommandOutput);
  if (!ListingRead) {
    // wget's exit status tells the kind of failure, its own words the
    // details: a full disk is a full disk, not a bad signature.
    Failure = WgetFailureReason(CommandOutput);
    if (!Failure.empty()) LogIfOpen("The download of " + PackageName + " failed: " + Failure, 3);
    ListingFailure = DownloadFailedNote(LastExitCode, url, Failure);
    // What it left is no archive to check or use.
    if (IsWriteFault(Failure)) Refuse(ListingFailure);
  }
  if (!DownloadStayedOnHttps(url, CommandOutput)) Refuse(ListingRead ? LeftHttpsNote(url) : ListingFailure);
}

void TTevroPackageDownloader::ReadDownloadedVersion() {
  const auto found = WorkDirectory.empty() || !Success ? std::vector<std::string>()
                                                       : FindMatches(directory_, PackageName + "_*.tevro");
  if (found.empty()) {
    // The listing's own failure is the cause; a listing that came without a
    // package is one of its own.
    Refuse(ListingRead ? NoPackageNote(PackageName, UrlScheme + PackageUrl) : ListingFailure);
    return;
  }
  ChosenArchive = NewestByVersion(found, VersionOfArchive);
  if (found.size() > 1) {
    LogIfOpen("Several " + PackageName + " archives downloaded; using the newest: " + ChosenArchive, 5);
    for (const auto& other : found)
      if (other != ChosenArchive) Require("rm -r " + QuoteForShell(other));
  }
  DownloadedVersion = VersionOfArchive(ChosenArchive);
  DownloadDirName = "downloaded_" + PackageName + "_" + DownloadedVersion;
}

void TTevroPackageDownloader::ReadDefaultVersion() {
  const auto found = FindMatches(InDirectory(".."), PackageName + "_*");
  if (!found.empty()) DefaultVersion = VersionOfDirectory(found.front());
}

// Tests for equality only, not for which version is newer. After a failed download with no default
// package both versions are empty and count as equal, so the caller must look at Success as well.
bool TTevroPackageDownloader::AreVersionsEqual() {
  ReadDownloadedVersion();
  ReadDefaultVersion();
  return DefaultVersion == DownloadedVersion;
}

void TTevroPackageDownloader::CheckSignature(const std::string& trustedKeyring) {
  if (!Success) return;
  // The signature of the archive the wizard chose, by a name the wizard
  // makes: the listing cannot pair an archive with another signature.
  const std::string url = SignatureUrl(UrlScheme + PackageUrl, ChosenArchive);
  const std::string signature = ChosenArchive + SignatureSuffix;
  TSignatureVerdict verdict;
  TWgetLimits signatureLimits = Limits;
  signatureLimits.MaxFileBytes = SignatureLimitBytes;
  // A kept archive came with its signature: it is checked again as it is.
  if (FromKept.empty() &&
      !RunCommand(LimitedWget("-O " + QuoteForShell(signature) + HttpsOnlyOption(url) + " " + QuoteForShell(url),
                              signatureLimits),
                  CommandOutput)) {
    verdict.Problem = TSignatureProblem::Missing;
    const std::string why = WgetFailureReason(CommandOutput);
    verdict.Reason = "no signature could be downloaded from " + url + (why.empty() ? std::string() : " (" + why + ")");
  } else if (FromKept.empty() && !DownloadStayedOnHttps(url, CommandOutput)) {
    verdict.Problem = TSignatureProblem::Missing;
    verdict.Reason = "the signature's download left HTTPS";
  } else {
    verdict = CheckDetachedSignature(ChosenArchive, signature, ChosenArchive, trustedKeyring, directory_);
    if (verdict.Accepted) {
      if (!FromKept.empty() && Progress != nullptr)
        ReportStepNote(*Progress, TInstallStep::PackageDownload, ResourceText(ExecuterCatalogue, "rskeptchecked"));
      return;
    }
  }
  LogIfOpen("The downloaded " + ChosenArchive + " is not used, its signature is not accepted: " + verdict.Reason, 3);
  Refuse(PackageSignatureNote(ChosenArchive, verdict));
}

void TTevroPackageDownloader::KeepArchive() {
  if (!KeepForRetry || !Success || ChosenArchive.empty()) return;
  // Beside the run directory, for a retry of this run: what an earlier
  // attempt kept goes, the archive and its signature are copied.
  RemoveKeptArchives(InDirectory(".."), PackageName);
  std::error_code error;
  for (const std::string& suffix : {std::string(), std::string(SignatureSuffix)})
    if (!error)
      std::filesystem::copy_file(InDirectory(ChosenArchive + suffix),
                                 InDirectory(std::string("../") + KeptPrefix + ChosenArchive + suffix), error);
  if (error) {
    LogIfOpen("Cannot keep " + ChosenArchive + " for a retry: " + error.message(), 3);
    RemoveKeptArchives(InDirectory(".."), PackageName);
    return;
  }
  KeptArchive = ChosenArchive;
}

void TTevroPackageDownloader::DropKeptArchive() {
  if (KeptArchive.empty()) return;
  RemoveKeptArchives(InDirectory(".."), PackageName);
  KeptArchive.clear();
}

void TTevroPackageDownloader::RemoveDownloadedPackage() {
  RunCommand("rm " + QuoteForShell(PackageName + "_" + DownloadedVersion + ".tevro"), CommandOutput);
}

void TTevroPackageDownloader::RemoveOldDownloads() {
  if (FindMatches(InDirectory(".."), "downloaded_" + PackageName + "_*").empty()) return;
  Require("rm -rf " + QuoteKeepingWildcards("../downloaded_" + PackageName + "_*"));
}

void TTevroPackageDownloader::CreateDownloadDirectories() {
  if (!Success) return;
  // Runs after the outer archive was unpacked. Without -p, mkdir fails if the archive brought an
  // entry of this name, so the package starts from an empty directory.
  Require("mkdir " + QuoteForShell(DownloadDirName));
  if (Success) Require("mkdir " + QuoteForShell(DownloadDirName + "/CLIENT_DATA"));
  if (Success) Require("mkdir " + QuoteForShell(DownloadDirName + "/TEVRO"));
}

void TTevroPackageDownloader::InstallUnpackTools() {
  RunPackageManagerStep(*ElevatedRunner, PackageManagerCommand, "install cpio", CommandOutput);
  RunPackageManagerStep(*ElevatedRunner, PackageManagerCommand, "install gzip", CommandOutput);
}

void TTevroPackageDownloader::ExtractArchiveStep(const std::string& file) {
  if (Success && !ExtractCpioArchive(file, directory_)) Refuse(ArchiveNotUnpackedNote(ChosenArchive));
}

void TTevroPackageDownloader::CheckArchive(const std::string& file) {
  if (!Success) return;
  std::string problem;
  if (CheckCpioMembers(InDirectory(file), problem)) return;
  LogIfOpen("Archive " + file + " refused: " + problem, 3);
  // Said of the package, whichever of its archives holds the member.
  Refuse(ArchiveRefusedNote(ChosenArchive, problem));
}

// Each archive is checked before it is extracted. The inner ones can be checked only after gunzip,
// which replaces both .gz files with plain cpio files and fails if either is missing.
void TTevroPackageDownloader::UnpackPackageFile() {
  InstallUnpackTools();
  CheckArchive(ChosenArchive);
  // The other archives are gone: the pattern names the chosen one only.
  ExtractArchiveStep(PackageName + "_*.tevro");
  if (Success) Require("gunzip CLIENT_DATA.cpio.gz TEVRO.cpio.gz");
  CheckArchive("CLIENT_DATA.cpio");
  CheckArchive("TEVRO.cpio");
}

void TTevroPackageDownloader::CheckOutputForError() {
  if (CommandOutput.find("Error") != std::string::npos) Refuse(ArchiveNotUnpackedNote(ChosenArchive));
}

void TTevroPackageDownloader::MoveInnerArchives() {
  if (!Success) return;
  // The trailing slash makes mv fail when the target directory does not exist, instead of renaming
  // the archive to that name.
  Require("mv CLIENT_DATA.cpio " + QuoteForShell(DownloadDirName + "/CLIENT_DATA/"));
  CheckOutputForError();
  if (Success) Require("mv TEVRO.cpio " + QuoteForShell(DownloadDirName + "/TEVRO/"));
  CheckOutputForError();
}

void TTevroPackageDownloader::ExtractInnerArchives() {
  if (!Success) return;
  // Each inner archive is unpacked only inside its own directory.
  if (ChangeDirectory(DownloadDirName + "/CLIENT_DATA/")) {
    ExtractArchiveStep("CLIENT_DATA.cpio");
    if (ChangeDirectory("../TEVRO/"))
      ExtractArchiveStep("TEVRO.cpio");
    else
      Refuse(ArchiveNotUnpackedNote(ChosenArchive));
  } else {
    Refuse(ArchiveNotUnpackedNote(ChosenArchive));
  }
  if (!EnterWorkDirectory()) Refuse(ArchiveNotUnpackedNote(ChosenArchive));
}

// The inner archives lie inside the package directory by now and would otherwise be installed with
// it.
void TTevroPackageDownloader::RemoveArchives() {
  if (!Success) return;
  Require("rm " + QuoteKeepingWildcards(PackageName + "_*.tevro"));
  CheckOutputForError();
  if (Success) Require("rm " + QuoteForShell(DownloadDirName + "/CLIENT_DATA/CLIENT_DATA.cpio"));
  CheckOutputForError();
  if (Success) Require("rm " + QuoteForShell(DownloadDirName + "/TEVRO/TEVRO.cpio"));
  CheckOutputForError();
}

void TTevroPackageDownloader::InstallDownload() {
  if (!Success) return;
  // The old downloads go first, because mv cannot replace a non-empty directory of the same name,
  // as when the same version is fetched again.
  RemoveOldDownloads();
  if (Success) Require("mv " + QuoteForShell(DownloadDirName) + " ../");
}

// The steps carry no conditions here because each one tests Success itself. The order is fixed:
// the inner archives exist only after the outer one is unpacked, and they are deleted only after
// their contents are out.
void TTevroPackageDownloader::UnpackDownloadedPackage() {
  UnpackPackageFile();
  CreateDownloadDirectories();
  MoveInnerArchives();
  ExtractInnerArchives();
  RemoveArchives();
  InstallDownload();
}

void TTevroPackageDownloader::LogDownloadResult() {
  if (Success)
    LogIfOpen(PackageName + " successfully downloaded (version " + DownloadedVersion + ")", 1);
  else
    LogIfOpen("Downloading latest " + PackageName + " failed. Using default " + PackageName + ":", 1);
}

void TTevroPackageDownloader::RemoveWorkDirectoryNow() {
  if (WorkDirectory.empty()) return;
  const std::string path = RunDirectoryPath + "/" + WorkDirectory;
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error)
    LogIfOpen("Cannot remove the partial download " + path + ": " + error.message(), 3);
  else
    LogIfOpen("Partial download removed: " + path, 5);
  WorkDirectory.clear();
}

void TTevroPackageDownloader::RemoveWorkDirectory() {
  ChangeDirectory(RunDirectoryPath);
  if (WorkDirectory.empty()) return;
  std::string output;
  RunCommand("rm -rf " + QuoteForShell(WorkDirectory), output);
}

namespace {

/// The download, the check of its signature and its unpacking (the steps of
/// DownloadLatestPackage between its start and the removal of the private
/// directory).
bool DownloadAndUnpack(TTevroPackageDownloader& downloader, const std::string& packageName,
                       const std::string& runDirectory, const std::string& trustedKeyring, TProgress& progress,
                       std::string* notUsedBecause) {
  bool result = false;
  // The directories below are relative to the program's directory.
  if (downloader.ChangeDirectory(runDirectory))
    downloader.DownloadPackage();
  else
    downloader.Refuse(NoDownloadDirectoryNote());
  // Without any archive there is nothing to compare (and nothing to remove),
  // even when no default package exists either.
  const bool equal = downloader.AreVersionsEqual();
  // Checked after each download, before anything of it is unpacked; an
  // archive that is only removed again needs no check.
  if (!equal) downloader.CheckSignature(trustedKeyring);
  if (!equal) downloader.KeepArchive();
  // A failed step says why; the unpacking's cause is its own.
  if (!downloader.Success && !downloader.Note.empty())
    ReportStepNote(progress, TInstallStep::PackageDownload, downloader.Note);
  ReportStepFinished(progress, TInstallStep::PackageDownload,
                     downloader.Success ? TStepOutcome::Done : TStepOutcome::Failed);
  if (equal && downloader.Success) {
    LogIfOpen("Downloaded and default " + packageName + " are equal: Remove downloaded " + packageName + " again", 5);
    downloader.RemoveDownloadedPackage();
    ReportStepFinished(progress, TInstallStep::Unpacking, TStepOutcome::Skipped);
  } else {
    if (downloader.Success) {
      ReportStepStarted(progress, TInstallStep::Unpacking, downloader.DownloadedVersion);
      downloader.UnpackDownloadedPackage();
      if (!downloader.Success && !downloader.Note.empty())
        ReportStepNote(progress, TInstallStep::Unpacking, downloader.Note);
      // An archive that does not unpack would fail a retry the same way.
      if (!downloader.Success) downloader.DropKeptArchive();
      ReportStepFinished(progress, TInstallStep::Unpacking,
                         downloader.Success ? TStepOutcome::Done : TStepOutcome::Failed);
    } else {
      ReportStepFinished(progress, TInstallStep::Unpacking, TStepOutcome::Skipped);
    }
    downloader.LogDownloadResult();
    result = downloader.Success;
    if (!result && notUsedBecause != nullptr) *notUsedBecause = downloader.Note;
  }
  return result;
}

}  // namespace

bool DownloadLatestPackage(const std::string& packageName, const std::string& packageUrl, TRunCommandElevated& runner,
                           const std::string& packageManagerCommand, const std::string& urlScheme,
                           const std::string& trustedKeyring, const std::string& runDirectory, TProgress& progress,
                           const TWgetLimits& limits, const std::string& keptArchive, std::string* kept,
                           std::string* notUsedBecause) {
  LogIfOpen("Try downloading latest " + packageName + ":", 5);
  const TScopedProgress watchingTheCommands(progress);
  TTevroPackageDownloader downloader(packageName, packageUrl, &runner, packageManagerCommand);
  downloader.UrlScheme = urlScheme;
  downloader.RunDirectoryPath = runDirectory;
  downloader.Progress = &progress;
  downloader.Limits = limits;
  downloader.FromKept = keptArchive;
  downloader.KeepForRetry = kept != nullptr;
  ReportStepStarted(progress, TInstallStep::PackageDownload, packageName);
  bool result = false;
  try {
    result = DownloadAndUnpack(downloader, packageName, runDirectory, trustedKeyring, progress, notUsedBecause);
  } catch (const TRunInterrupted&) {
    // Stopped: nothing of the download may stay, and no command runs now.
    downloader.RemoveWorkDirectoryNow();
    throw;
  }
  downloader.RemoveWorkDirectory();
  if (kept != nullptr) *kept = downloader.KeptArchive;
  return result;
}

void RemoveKeptArchives(const std::string& directory, const std::string& packageName) {
  for (const std::string& name : FindMatches(directory, std::string(KeptPrefix) + packageName + "_*.tevro*")) {
    std::error_code ignored;
    std::filesystem::remove(directory + "/" + name, ignored);
  }
}
