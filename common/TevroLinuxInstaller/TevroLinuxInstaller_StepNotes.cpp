#include "TevroLinuxInstaller_StepNotes.h"

#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_SignatureCheck.h"
#include "TevroLinuxInstaller_StepList.h"

namespace {

std::string NoteText(std::string_view identifier) { return ResourceText(ExecuterCatalogue, identifier); }

std::string FilledNote(std::string_view identifier, const std::vector<std::string>& arguments) {
  return FillPlaceholders(NoteText(identifier), arguments);
}

bool NoteContains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

/// The member an archive problem names ("member \"x\" is a ..."), or empty.
std::string ProblemMember(const std::string& problem) {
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
      return FilledNote("rsnoteunreachable", {url});
    case TDownloadFailure::Certificate:
      return FilledNote("rsnotecertificate", {url});
    case TDownloadFailure::ServerError:
      return FilledNote("rsnoteservererror", {url});
    case TDownloadFailure::NotSaved:
      return FilledNote("rsnotenotsaved", {url});
    case TDownloadFailure::None:
    case TDownloadFailure::Other:
      break;
  }
  return FilledNote("rsnotedownloadfailed", {exitCode == ExitCodeNotStarted ? "?" : std::to_string(exitCode), url});
}

}  // namespace

std::string DownloadFailedNote(int exitCode, const std::string& url, const std::string& wgetSays) {
  const std::string note = KindOfDownloadFailure(exitCode, url);
  return wgetSays.empty() ? note : note + " (" + wgetSays + ")";
}

std::string LeftHttpsNote(const std::string& url) { return FilledNote("rsnotenothttps", {url}); }

std::string NoDownloadDirectoryNote() { return NoteText("rsnotenodirectory"); }

std::string NoTarballNote(const std::string& url) { return FilledNote("rsnotenotarball", {url}); }

std::string NoPackageNote(const std::string& packageName, const std::string& url) {
  return FilledNote("rsnotenopackage", {packageName, url});
}

std::string InterpreterSignatureNote(const std::string& tarball, const TSignatureVerdict& verdict) {
  return NoteText("rsinterpreternotverified") + " " + tarball + " (" + SignatureProblemText(verdict) + ")";
}

std::string PackageSignatureNote(const std::string& archive, const TSignatureVerdict& verdict) {
  return NoteText("rsdownloadnotverified") + " " + archive + " (" + SignatureProblemText(verdict) + ")";
}

std::string TarballNotUnpackedNote(const std::string& tarball) { return FilledNote("rsnotenotunpacked", {tarball}); }

std::string ArchiveRefusedNote(const std::string& archive, const std::string& problem) {
  const std::string member = ProblemMember(problem);
  std::string why;
  if (member.empty())
    why = NoteText("rsarchivedamaged");
  else if (NoteContains(problem, "is a symbolic link"))
    why = FilledNote("rsarchivelink", {member});
  else if (NoteContains(problem, "leaves the directory"))
    why = FilledNote("rsarchiveescapes", {member});
  else if (NoteContains(problem, "ends inside member"))
    why = NoteText("rsarchivedamaged");
  else
    why = FilledNote("rsarchivespecial", {member});
  return FilledNote("rsnotearchiverefused", {archive, why});
}

std::string ArchiveNotUnpackedNote(const std::string& archive) { return FilledNote("rsnotenotunpacked", {archive}); }

std::string AnswersNotWrittenNote(const std::string& error) { return FilledNote("rsnoteanswers", {error}); }

std::string ResultFileNotPreparedNote(const std::string& error) { return FilledNote("rsnoteresultfile", {error}); }

std::string NoInterpreterNote() { return NoteText("rsnotenointerpreter"); }

std::string SetupScriptFailedNote(int exitCode) {
  return FilledNote("rsnotescriptfailed", {exitCode == ExitCodeNotStarted ? "?" : std::to_string(exitCode)});
}

std::string ResultFileUnreadableNote(int exitCode) {
  return FilledNote("rsnoteresultunreadable", {exitCode == ExitCodeNotStarted ? "?" : std::to_string(exitCode)});
}

std::string RetryFailedNote() { return NoteText("rsnoteretryfailed"); }

std::string InterpreterNotRemovedNote(const std::string& directory) {
  return FilledNote("rsnotenotremoved", {directory});
}

std::string FallbackLine(const std::string& installed, const std::string& failedFirst, const std::string& whyNotUsed) {
  if (!failedFirst.empty())
    return FilledNote("rsfallbackretry", {ShownPackageDirectory(installed), ShownPackageDirectory(failedFirst)});
  if (!whyNotUsed.empty()) return FilledNote("rsfallbackdownload", {ShownPackageDirectory(installed), whyNotUsed});
  return {};
}
