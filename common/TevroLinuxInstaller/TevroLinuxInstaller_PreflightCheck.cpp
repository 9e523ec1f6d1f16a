#include "TevroLinuxInstaller_PreflightCheck.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "TevroLinuxInstaller_HostName.h"
#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroSettings.h"
#include "tvlog.h"

namespace {

constexpr uint64_t MiB = 1024 * 1024;

std::string CheckName(TPreflightCheck check) {
  switch (check) {
    case TPreflightCheck::PackageServer:
      return "package server";
    case TPreflightCheck::InterpreterRepository:
      return "interpreter repository";
    case TPreflightCheck::Tools:
      return "tools";
    case TPreflightCheck::DownloadSpace:
      return "free space for the setup package";
    case TPreflightCheck::InterpreterSpace:
      return "free space for the interpreter";
    case TPreflightCheck::HostName:
      return "host name";
  }
  return {};
}

std::string ReasonForLog(const TPreflightResult& r) {
  const auto mib = [](uint64_t bytes) { return std::to_string(bytes / MiB) + " MiB"; };
  switch (r.Reason) {
    case TPreflightReason::Reachable:
      return r.Subject + " answers";
    case TPreflightReason::NetworkFailure:
      return r.Subject + " cannot be reached";
    case TPreflightReason::CertificateRefused:
      return "the certificate of " + r.Subject + " is not accepted";
    case TPreflightReason::ServerError:
      return r.Subject + " answers with an error";
    case TPreflightReason::TimedOut:
      return "no result in time for " + r.Subject;
    case TPreflightReason::NotChecked:
      return r.Subject + " not checked: " + r.Detail;
    case TPreflightReason::OtherFailure:
      return r.Subject + ": wget failed with " + r.Detail;
    case TPreflightReason::ToolsPresent:
      return "present: " + r.Subject;
    case TPreflightReason::ToolsMissing:
      return "missing: " + r.Subject;
    case TPreflightReason::EnoughSpace:
    case TPreflightReason::TooLittleSpace:
      return r.Subject + ": " + mib(r.FreeBytes) + " free, " + mib(r.RequiredBytes) + " needed";
    case TPreflightReason::SpaceUnknown:
      return r.Subject + ": cannot be checked: " + r.Detail;
    case TPreflightReason::ValidHostName:
      return r.Subject + " is a valid DNS hostname";
    case TPreflightReason::InvalidHostName:
      return "\"" + r.Subject + "\" is not a valid DNS hostname";
  }
  return {};
}

TPreflightResult CheckTools(const std::vector<std::string>& tools) {
  TPreflightResult result;
  result.Check = TPreflightCheck::Tools;
  std::string missing;
  std::string present;
  for (const auto& tool : tools) {
    std::string& list = ProgramFound(tool) ? present : missing;
    list += (list.empty() ? "" : " ") + tool;
  }
  result.Passed = missing.empty();
  result.Reason = result.Passed ? TPreflightReason::ToolsPresent : TPreflightReason::ToolsMissing;
  result.Subject = result.Passed ? present : missing;
  return result;
}

TPreflightResult CheckSpace(TPreflightCheck check, const std::string& directory, uint64_t required) {
  TPreflightResult result;
  result.Check = check;
  result.Subject = directory;
  result.RequiredBytes = required;
  struct statvfs fs {};
  if (statvfs(directory.c_str(), &fs) != 0) {
    result.Reason = TPreflightReason::SpaceUnknown;
    result.Detail = std::strerror(errno);
    return result;
  }
  // What an ordinary user may fill; root's reserve is not counted on.
  result.FreeBytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  result.Passed = result.FreeBytes >= required;
  result.Reason = result.Passed ? TPreflightReason::EnoughSpace : TPreflightReason::TooLittleSpace;
  return result;
}

bool SameFileSystem(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

TTimedProgram Spider(const TPreflightRequest& request, const std::string& url) {
  TTimedProgram program;
  program.Program = "wget";
  program.Arguments = {"--spider", "--no-verbose", "--tries=1",
                       "--timeout=" + std::to_string(request.NetworkTimeoutSeconds)};
  if (url.rfind("https://", 0) == 0) program.Arguments.push_back("--https-only");
  program.Arguments.push_back(url);
  // Through the environment: a proxy address may carry a user and password,
  // which an argument list would show to every user of the machine.
  if (!request.Proxy.empty()) program.Environment = {{"http_proxy", request.Proxy}, {"https_proxy", request.Proxy}};
  program.TimeoutMs = request.ChildTimeoutMs;
  return program;
}

std::string CommandText(const TTimedProgram& program) {
  std::string text = program.Program;
  for (const auto& argument : program.Arguments) text += " " + argument;
  if (!program.Environment.empty()) text += " (through the chosen proxy)";
  return text;
}

TPreflightResult SpiderResult(TPreflightCheck check, const std::string& url, const TTimedProgram& program) {
  TPreflightResult result;
  result.Check = check;
  result.Subject = url;
  result.Reason = ReasonOfSpider(program.Started, program.TimedOut, program.WaitStatus);
  result.Passed = result.Reason == TPreflightReason::Reachable;
  if (result.Reason == TPreflightReason::NotChecked || result.Reason == TPreflightReason::OtherFailure)
    result.Detail = ExplainChildResult(program);
  return result;
}

TPreflightResult HostNameResult(const TTimedProgram& program) {
  TPreflightResult result;
  result.Check = TPreflightCheck::HostName;
  if (!program.Started || program.TimedOut) {
    result.Reason = program.TimedOut ? TPreflightReason::TimedOut : TPreflightReason::NotChecked;
    result.Subject = "hostname -f";
    result.Detail = ExplainChildResult(program);
    return result;
  }
  // The first word of the first line, as the welcome page judges it.
  const std::vector<std::string> lines = SplitOutputLines(program.Output);
  std::string name = lines.empty() ? std::string() : lines.front();
  const size_t blank = name.find(' ');
  if (blank != std::string::npos) name.erase(blank);
  result.Subject = name;
  result.Passed = IsValidFQDN(name);
  result.Reason = result.Passed ? TPreflightReason::ValidHostName : TPreflightReason::InvalidHostName;
  return result;
}

}  // namespace

TPreflightRequest TPreflightRequest::FromBuildSettings() {
  TPreflightRequest request;
  request.DownloadSpaceBytes = PreflightDownloadSpaceMiB * MiB;
  request.InterpreterSpaceBytes = PreflightInterpreterSpaceMiB * MiB;
  return request;
}

TPreflightReason ReasonOfSpider(bool started, bool timedOut, int waitStatus) {
  if (!started) return TPreflightReason::NotChecked;
  if (timedOut) return TPreflightReason::TimedOut;
  if (!WIFEXITED(waitStatus)) return TPreflightReason::OtherFailure;
  switch (WEXITSTATUS(waitStatus)) {
    case 0:
      return TPreflightReason::Reachable;
    case 4:
      return TPreflightReason::NetworkFailure;
    case 5:
      return TPreflightReason::CertificateRefused;
    case 8:
      return TPreflightReason::ServerError;
    default:
      return TPreflightReason::OtherFailure;
  }
}

std::vector<TPreflightResult> RunPreflightChecks(const TPreflightRequest& request, TProgress& progress) {
  LogIfOpen("Checks before the installation:", 5);
  std::vector<TTimedProgram> programs = {Spider(request, request.PackageServerUrl),
                                         Spider(request, request.InterpreterRepositoryUrl)};
  TTimedProgram hostName;
  hostName.Program = "hostname";
  hostName.Arguments = {"-f"};
  hostName.TimeoutMs = request.ChildTimeoutMs;
  programs.push_back(hostName);
  for (const auto& program : programs) LogIfOpen("Check command: " + CommandText(program), 6);

  // The local checks take no time worth running beside the children.
  const TPreflightResult tools = CheckTools(request.Tools);
  uint64_t downloadNeed = request.DownloadSpaceBytes;
  uint64_t interpreterNeed = request.InterpreterSpaceBytes;
  if (SameFileSystem(request.DownloadDirectory, request.InterpreterDirectory))
    downloadNeed = interpreterNeed = request.DownloadSpaceBytes + request.InterpreterSpaceBytes;
  const TPreflightResult downloadSpace =
      CheckSpace(TPreflightCheck::DownloadSpace, request.DownloadDirectory, downloadNeed);
  const TPreflightResult interpreterSpace =
      CheckSpace(TPreflightCheck::InterpreterSpace, request.InterpreterDirectory, interpreterNeed);

  {
    const TScopedProgress watching(progress);
    RunProgramsTogether(programs);
  }
  for (const auto& program : programs)
    if (!program.Output.empty()) LogIfOpen("Check output of " + program.Program + ": " + program.Output, 7);

  std::vector<TPreflightResult> results = {
      SpiderResult(TPreflightCheck::PackageServer, request.PackageServerUrl, programs[0]),
      SpiderResult(TPreflightCheck::InterpreterRepository, request.InterpreterRepositoryUrl, programs[1]),
      tools,
      downloadSpace,
      interpreterSpace,
      HostNameResult(programs[2]),
  };
  for (const auto& r : results)
    LogIfOpen("Check " + CheckName(r.Check) + ": " + (r.Passed ? "passed" : "failed") + " (" + ReasonForLog(r) + ")",
              5);
  return results;
}

bool AllPreflightChecksPassed(const std::vector<TPreflightResult>& results) {
  for (const auto& r : results)
    if (!r.Passed) return false;
  return true;
}
