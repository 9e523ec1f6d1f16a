#include "TevroLinuxInstaller_PreflightCheck.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "DistributionInfo.h"
#include "TevroLinuxInstaller_HostName.h"
#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_Text.h"
#include "TevroLinuxInstaller_WgetProgress.h"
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
    case TPreflightCheck::DistributionSupport:
      return "distribution";
    case TPreflightCheck::Elevation:
      return "root rights";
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
    case TPreflightReason::SupportedDistribution:
      return r.Subject + " is supported";
    case TPreflightReason::UnsupportedDistribution:
      return r.Subject + " is not supported";
    case TPreflightReason::RunningAsRoot:
      return "running as root";
    case TPreflightReason::ThroughSudo:
      return "through sudo as " + r.Subject;
    case TPreflightReason::ThroughSu:
      return "through su";
    case TPreflightReason::ElevationToolMissing:
      return r.Subject + " is missing";
  }
  return {};
}

// The subject names only the missing tools on failure and all tools on success, separated by
// blanks in the order requested. An empty list passes.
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
  // A directory that does not exist makes statvfs fail, so the outcome is SpaceUnknown rather than
  // too little space. errno is read at once, before another call can change it.
  if (statvfs(directory.c_str(), &fs) != 0) {
    result.Reason = TPreflightReason::SpaceUnknown;
    result.Detail = std::strerror(errno);
    return result;
  }
  // What an ordinary user may fill; root's reserve is not counted on.
  result.FreeBytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  // Exactly the required amount passes. 262144 free blocks of 4096 bytes give 1073741824 bytes, or
  // 1024 MiB; the cast before the multiplication keeps such products in 64 bits.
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
  program.Arguments = WgetBaseArguments();
  for (const std::string& argument : {std::string("--spider"), std::string("--no-verbose"), std::string("--tries=1"),
                                      "--timeout=" + std::to_string(request.NetworkTimeoutSeconds)})
    program.Arguments.push_back(argument);
  if (url.rfind("https://", 0) == 0) program.Arguments.push_back("--https-only");
  program.Arguments.push_back(url);
  program.TimeoutMs = request.ChildTimeoutMs;
  return program;
}

std::string CommandText(const TTimedProgram& program, const std::string& proxy) {
  std::string text = program.Program;
  for (const auto& argument : program.Arguments) text += " " + argument;
  if (!proxy.empty()) text += " (through the proxy " + proxy + " of the environment)";
  return text;
}

TPreflightResult SpiderResult(TPreflightCheck check, const std::string& url, const TTimedProgram& program) {
  TPreflightResult result;
  result.Check = check;
  result.Subject = url;
  result.Proxy = MaskUrlUserInfo(EnvironmentProxyFor(url));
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

std::string EnvironmentProxyFor(const std::string& url) {
  const bool https = url.rfind("https://", 0) == 0;
  if (!https && url.rfind("http://", 0) != 0) return {};
  const char* proxy = std::getenv(https ? "https_proxy" : "http_proxy");
  if (proxy == nullptr || *proxy == '\0') return {};
  // The host: after the scheme and any user-info, before the port or path.
  const size_t start = url.find("://") + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  std::string host = url.substr(start, end - start);
  if (const size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  if (const size_t colon = host.rfind(':'); colon != std::string::npos && host.find(']', colon) == std::string::npos)
    host.erase(colon);
  host = LowerAscii(host);
  if (const char* noProxy = std::getenv("no_proxy"); noProxy != nullptr) {
    std::string list = noProxy;
    for (size_t from = 0; from <= list.size();) {
      size_t comma = list.find(',', from);
      if (comma == std::string::npos) comma = list.size();
      const std::string entry = LowerAscii(TrimBlanks(list.substr(from, comma - from)));
      from = comma + 1;
      if (entry.empty()) continue;
      const std::string domain = entry.front() == '.' ? entry : "." + entry;
      if (host == entry || host == domain.substr(1) ||
          (host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0))
        return {};
    }
  }
  return proxy;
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
  const std::string proxies[] = {MaskUrlUserInfo(EnvironmentProxyFor(request.PackageServerUrl)),
                                 MaskUrlUserInfo(EnvironmentProxyFor(request.InterpreterRepositoryUrl)), ""};
  for (size_t i = 0; i < programs.size(); ++i) LogIfOpen("Check command: " + CommandText(programs[i], proxies[i]), 6);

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
  for (const auto& r : results) LogPreflightResult(r);
  return results;
}

TPreflightResult CheckDistribution(const TDistributionInfo& info) {
  TPreflightResult result;
  result.Check = TPreflightCheck::DistributionSupport;
  result.Subject = info.DistributionName + " " + info.DistributionRelease;
  result.Passed = info.SupportedDistribution != TSupportedDistribution::Other;
  result.Reason = result.Passed ? TPreflightReason::SupportedDistribution : TPreflightReason::UnsupportedDistribution;
  return result;
}

TPreflightResult CheckElevation(bool asRoot, bool useSudo, const std::string& userName) {
  TPreflightResult result;
  result.Check = TPreflightCheck::Elevation;
  result.Passed = true;
  if (asRoot) {
    result.Reason = TPreflightReason::RunningAsRoot;
    return result;
  }
  const char* tool = useSudo ? "sudo" : "su";
  if (!ProgramFound(tool)) {
    result.Passed = false;
    result.Reason = TPreflightReason::ElevationToolMissing;
    result.Subject = tool;
    return result;
  }
  result.Reason = useSudo ? TPreflightReason::ThroughSudo : TPreflightReason::ThroughSu;
  if (useSudo) result.Subject = userName;
  return result;
}

void LogPreflightResult(const TPreflightResult& r) {
  LogIfOpen("Check " + CheckName(r.Check) + ": " + (r.Passed ? "passed" : "failed") + " (" + ReasonForLog(r) + ")", 5);
}

// An empty list counts as passed.
bool AllPreflightChecksPassed(const std::vector<TPreflightResult>& results) {
  for (const auto& r : results)
    if (!r.Passed) return false;
  return true;
}
