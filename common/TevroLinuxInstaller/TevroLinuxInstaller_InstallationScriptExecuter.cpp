#include "TevroLinuxInstaller_InstallationScriptExecuter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "TevroLinuxInstaller_LanguageObject.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroPackageDownloader.h"
#include "tvlog.h"
#include "tvprogramdir.h"
#include "tvuserdialogs.h"

namespace {

const std::string& Text(std::string_view identifier) { return ResourceText(ExecuterCatalogue, identifier); }

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

/// Every run of slashes collapsed into one.
std::string SingleSlashes(std::string path) {
  for (size_t at = path.find("//"); at != std::string::npos; at = path.find("//", at)) path.erase(at, 1);
  return path;
}

/// Refuses close requests and keeps the window answering while the run goes
/// on; both are undone however the run ends.
class TRunGuard {
public:
  TRunGuard() {
    CloseRequestsRefused = true;
    SetChildWaitHook([] { UserDialogs().ProcessPendingEvents(); });
  }
  ~TRunGuard() {
    SetChildWaitHook({});
    CloseRequestsRefused = false;
  }
  TRunGuard(const TRunGuard&) = delete;
  TRunGuard& operator=(const TRunGuard&) = delete;
};

}  // namespace

bool VersionNotGreater(const std::string& a, const std::string& b) {
  // std::string compares like memcmp: bytes as unsigned, a prefix first.
  return a.compare(b) <= 0;
}

void PrepareWritableFile(const std::string& path, TRunCommandElevated& runner) {
  std::string output;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) runner.Run("touch " + runner.QuoteArgument(path), output);
  runner.Run("chown -c $USER " + runner.QuoteArgument(path), output);
}

void WritePrivateLines(const std::string& path, const std::vector<std::string>& lines, bool privateMode) {
  // Opened without truncating so that the mode is narrowed before a single
  // byte is written; a symbolic link is refused rather than followed.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, privateMode ? 0600 : 0644);
  if (fd < 0) throw std::runtime_error(SystemError("Cannot open", path));
  auto fail = [&](const std::string& what) {
    const std::string message = SystemError(what, path);
    close(fd);
    throw std::runtime_error(message);
  };
  if (privateMode && fchmod(fd, 0600) != 0) fail("Cannot restrict the mode of");
  if (ftruncate(fd, 0) != 0) fail("Cannot empty");
  std::string content;
  for (const auto& line : lines) {
    content += line;
    content += '\n';
  }
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write");
    }
    written += static_cast<size_t>(n);
  }
  if (close(fd) != 0) throw std::runtime_error(SystemError("Cannot close", path));
}

void PresetResultFile(const std::string& scriptDirectory, TRunCommandElevated& runner) {
  const std::string path = scriptDirectory + "result.conf";
  PrepareWritableFile(path, runner);
  WritePrivateLines(path, {"failed"}, false);
}

std::string ReadResultFile(const std::string& scriptDirectory) {
  const std::string path = scriptDirectory + "result.conf";
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(SystemError("Cannot read", path));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw std::runtime_error("Cannot read " + path);
  const std::string content = bytes.str();
  if (content.empty()) throw std::runtime_error("No line in " + path);
  return content.substr(0, content.find_first_of("\r\n"));
}

TInstallationScriptExecuter::TInstallationScriptExecuter(const std::string& password, bool useSudo,
                                                         const std::string& packageManagerCommand,
                                                         const std::string& packageName,
                                                         const std::string& packageUrl,
                                                         TIndependentMessageDisplayer* messageDisplayer)
    : ElevatedRunner(std::make_unique<TRunCommandElevated>(password, useSudo, "/bin/sh", "-c")),
      PackageManagerCommand(packageManagerCommand),
      PackageName(packageName),
      PackageUrl(packageUrl),
      MessageDisplayer(messageDisplayer != nullptr ? messageDisplayer : new TIndependentMessageDisplayer(nullptr)) {
  if (LanguageObject != nullptr)
    LanguageObject->LoadCatalogue(std::string(ExecuterCatalogue),
                                  "InstallationScriptExecuter." + LanguageObject->LanguageCode + ".po");
}

TInstallationScriptExecuter::~TInstallationScriptExecuter() = default;

std::vector<std::string> TInstallationScriptExecuter::ConfidentialTexts() const {
  return {ElevatedRunner->Password};
}

void TInstallationScriptExecuter::PrepareInstallation() { SelectPackageDirectory(); }

void TInstallationScriptExecuter::RunInstallationScript() {
  MessageDisplayer->DisplayMessage(Text("rsinstall") + ChosenPackageDir + "... " + "\n" + Text("rssomemin"), true);
}

void TInstallationScriptExecuter::Execute() {
  TRunGuard guard;
  if (LogInfo != nullptr)
    for (const auto& secret : ConfidentialTexts()) LogInfo->AddConfidentialString(secret);
  if (chdir(ProgramDirectory().c_str()) != 0) LogIfOpen(SystemError("Cannot enter", ProgramDirectory()), 3);

  MessageDisplayer->DisplayMessage(
      Text("rsinstall") + PackageName + PunctuationMark(":") + "\n" + Text("rswait") + "\n" + Text("rssomemin"), true);
  GetScriptInterpreter();
  UseLatestPackage = true;
  UseOlderPackage = false;
  try {
    PrepareInstallation();
    RunInstallationScript();
    if (ShouldTryOlderVersion()) TryOlderVersion();
  } catch (const std::exception& error) {
    // A file the run cannot write or read: the installation has failed, but
    // the interpreter is still removed and the failure reported.
    LogIfOpen(std::string("Error in the installation run: ") + error.what(), 3);
    RunError = true;
  }
  RemoveScriptInterpreter();
  ReportResult();
}

void TInstallationScriptExecuter::GetScriptInterpreter() {
  TRunCommandElevated& runner = *ElevatedRunner;
  runner.Run(PackageManagerCommand + "update", CommandOutput);
  runner.Run(PackageManagerCommand + "install wget tar", CommandOutput);
  runner.Run("wget -A " + runner.QuoteArgument("tevro-script_*.tar.gz") + " -r -l 1 " +
                 runner.QuoteArgument(ScriptInterpreterUrl) + " -nd",
             CommandOutput);
  runner.Run("tar -xvf tevro-script_*.tar.gz", CommandOutput);
  runner.Run("rm robots.* tevro-script_*.tar.gz", CommandOutput);
}

void TInstallationScriptExecuter::TryOlderVersion() {
  MessageDisplayer->DisplayMessage(
      Text("rsinstallation") + Text("rsfailed") + "." + "\n" + Text("rstryolderversion") + ".", true);
  LogIfOpen("Installation failed: " + ChosenPackageDir, 1);
  LogIfOpen("Try older version of " + PackageName + ":", 5);
  UseLatestPackage = false;
  UseOlderPackage = true;
  PrepareInstallation();
  RunInstallationScript();
}

void TInstallationScriptExecuter::RemoveScriptInterpreter() { ElevatedRunner->Run("rm -r BUILD/", CommandOutput); }

void TInstallationScriptExecuter::ShowInstallationResult(const std::string& resultLine, const std::string& product,
                                                         const std::string& scriptLog) {
  std::string word;
  if (resultLine == "failed") {
    word = Text("rsfailed");
    MessageDisplayer->DisplayMessage(Text("rsinstallation") + Text("rsfailed") + ".", true);
    LogIfOpen("Installation failed: " + ChosenPackageDir, 1);
    LogIfOpen(product + " installation failed", 1);
    ProgramExitStatus = 1;
  } else {
    word = Text("rssuccess");
    LogIfOpen("Installation successful: " + ChosenPackageDir, 1);
    LogIfOpen(product + " installation successful", 1);
  }
  const std::string logFile = LogInfo != nullptr ? LogInfo->FileName : std::string();
  MessageDisplayer->DisplayMessage(Text("rsinstallationof") + product + " " + word + PunctuationMark("!") + "\n" + "\n" +
                                       Text("rslog") + "\n" + scriptLog + "\n" + SingleSlashes(logFile),
                                   false);
}

void TInstallationScriptExecuter::SelectPackageDirectory() {
  ScriptDirectory = ProgramDirectory() + "/" + "../";
  if (UseLatestPackage)
    MessageDisplayer->DisplayMessage(Text("rsdownloadlatest") + PackageName + "... " + "\n" + Text("rssomemin"),
                                     true);
  if (UseLatestPackage &&
      DownloadLatestPackage(PackageName, PackageUrl, *ElevatedRunner, PackageManagerCommand, PackageUrlScheme)) {
    const auto defaults = FindMatches("..", PackageName + "_*");
    const auto downloads = FindMatches("..", "downloaded_" + PackageName + "_*");
    if (!defaults.empty() && !downloads.empty()) {
      DefaultPackageDir = defaults.front();
      DownloadedPackageDir = downloads.front();
      DefaultVersion = VersionOfDirectory(DefaultPackageDir);
      DownloadedVersion = VersionOfDownloadedDirectory(DownloadedPackageDir);
    }
    if (VersionNotGreater(DownloadedVersion, DefaultVersion)) {
      ChosenPackageDir = DefaultPackageDir;
      if (DownloadedVersion == DefaultVersion) UseLatestPackage = false;
    } else {
      ChosenPackageDir = DownloadedPackageDir;
    }
  } else if (UseOlderPackage) {
    ChosenPackageDir = VersionNotGreater(DownloadedVersion, DefaultVersion) ? DownloadedPackageDir : DefaultPackageDir;
  } else {
    const auto defaults = FindMatches("..", PackageName + "_*");
    if (!defaults.empty()) {
      DefaultPackageDir = defaults.front();
      ChosenPackageDir = DefaultPackageDir;
      DefaultVersion = VersionOfDirectory(DefaultPackageDir);
      UseLatestPackage = false;
    }
  }
  ScriptDirectory += ChosenPackageDir + "/CLIENT_DATA/";
}
