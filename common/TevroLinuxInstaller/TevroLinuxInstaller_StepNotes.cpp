#include "TevroLinuxInstaller_StepNotes.h"

#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_SignatureCheck.h"
#include "TevroLinuxInstaller_StepList.h"

namespace {

std::string Text(std::string_view identifier) { return ResourceText(ExecuterCatalogue, identifier); }

std::string Filled(std::string_view identifier, const std::vector<std::string>& arguments) {
  return FillPlaceholders(Text(identifier), arguments);
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

/// The member an archive problem names ("member \"x\" is a ..."), or empty.
std::string MemberOf(const std::string& problem) {
  const std::string marker = "member \"";
  const size_t at = problem.find(marker);
  if (at == std::string::npos) return {};
  const size_t from = at + marker.size();
  const size_t end = problem.rfind('"');
  return end == std::string::npos || end < from ? std::string() : problem.substr(from, end - from);
}

}  // namespace

TDownloadFailure DownloadFailureOf(int exitCode) {
  switch (exitCode) {
    case 0:
      return TDownloadFailure::None;
    case 3:
      return TDownloadFailure::NotSaved;
    case 4:
      return TDownloadFailure::Unreachable;
    case 5:
      return TDownloadFailure::Certificate;
    case 8:
      return TDownloadFailure::ServerError;
    default:
      return TDownloadFailure::Other;
  }
}

namespace {

std::string KindOfDownloadFailure(int exitCode, const std::string& url) {
  switch (DownloadFailureOf(exitCode)) {
    case TDownloadFailure::Unreachable:
      return Filled("rsnoteunreachable", {url});
    case TDownloadFailure::Certificate:
      return Filled("rsnotecertificate", {url});
    case TDownloadFailure::ServerError:
      return Filled("rsnoteservererror", {url});
    case TDownloadFailure::NotSaved:
      return Filled("rsnotenotsaved", {url});
    case TDownloadFailure::None:
    case TDownloadFailure::Other:
      break;
  }
  return Filled("rsnotedownloadfailed", {exitCode == ExitCodeNotStarted ? "?" : std::to_string(exitCode), url});
}

}  // namespace

std::string DownloadFailedNote(int exitCode, const std::string& url, const std::string& wgetSays) {
  const std::string note = KindOfDownloadFailure(exitCode, url);
  return wgetSays.empty() ? note : note + " (" + wgetSays + ")";
}

std::string LeftHttpsNote(const std::string& url) { return Filled("rsnotenothttps", {url}); }

std::string NoDownloadDirectoryNote() { return Text("rsnotenodirectory"); }

std::string NoTarballNote(const std::string& url) { return Filled("rsnotenotarball", {url}); }

std::string NoPackageNote(const std::string& packageName, const std::string& url) {
  return Filled("rsnotenopackage", {packageName, url});
}

std::string InterpreterSignatureNote(const std::string& tarball, const TSignatureVerdict& verdict) {
  return Text("rsinterpreternotverified") + " " + tarball + " (" + SignatureProblemText(verdict) + ")";
}

std::string PackageSignatureNote(const std::string& archive, const TSignatureVerdict& verdict) {
  return Text("rsdownloadnotverified") + " " + archive + " (" + SignatureProblemText(verdict) + ")";
}

std::string TarballNotUnpackedNote(const std::string& tarball) { return Filled("rsnotenotunpacked", {tarball}); }

std::string ArchiveRefusedNote(const std::string& archive, const std::string& problem) {
  const std::string member = MemberOf(problem);
  std::string why;
  if (member.empty())
    why = Text("rsarchivedamaged");
  else if (Contains(problem, "is a symbolic link"))
    why = Filled("rsarchivelink", {member});
  else if (Contains(problem, "leaves the directory"))
    why = Filled("rsarchiveescapes", {member});
  else if (Contains(problem, "ends inside member"))
    why = Text("rsarchivedamaged");
  else
    why = Filled("rsarchivespecial", {member});
  return Filled("rsnotearchiverefused", {archive, why});
}

std::string ArchiveNotUnpackedNote(const std::string& archive) { return Filled("rsnotenotunpacked", {archive}); }

std::string AnswersNotWrittenNote(const std::string& error) { return Filled("rsnoteanswers", {error}); }

std::string ResultFileNotPreparedNote(const std::string& error) { return Filled("rsnoteresultfile", {error}); }

std::string NoInterpreterNote() { return Text("rsnotenointerpreter"); }

std::string SetupScriptFailedNote(int exitCode) {
  return Filled("rsnotescriptfailed", {exitCode == ExitCodeNotStarted ? "?" : std::to_string(exitCode)});
}

std::string ResultFileUnreadableNote(int exitCode) {
  return Filled("rsnoteresultunreadable", {exitCode == ExitCodeNotStarted ? "?" : std::to_string(exitCode)});
}

std::string RetryFailedNote() { return Text("rsnoteretryfailed"); }

std::string InterpreterNotRemovedNote(const std::string& directory) { return Filled("rsnotenotremoved", {directory}); }

std::string FallbackLine(const std::string& installed, const std::string& failedFirst, const std::string& whyNotUsed) {
  if (!failedFirst.empty())
    return Filled("rsfallbackretry", {ShownPackageDirectory(installed), ShownPackageDirectory(failedFirst)});
  if (!whyNotUsed.empty()) return Filled("rsfallbackdownload", {ShownPackageDirectory(installed), whyNotUsed});
  return {};
}
