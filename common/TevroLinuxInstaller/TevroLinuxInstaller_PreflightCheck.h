// Quick checks before the installation starts: are the package server and
// the interpreter repository reachable, are the tools of the run there, is
// there room for the download and the interpreter, does the host have a
// fully qualified name. The checks that need a child process run together,
// each with a time-out, so the whole takes a few seconds at most. The results
// are plain data; the page that shows them words them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TProgress;

/// The checks, in the order they are reported.
enum class TPreflightCheck {
  PackageServer,          ///< the package server of the chosen version
  InterpreterRepository,  ///< the interpreter's repository
  Tools,                  ///< wget, cpio, gzip, gunzip, tar, gpgv along PATH
  DownloadSpace,          ///< free space where the package is downloaded and unpacked
  InterpreterSpace,       ///< free space where root puts the interpreter
  HostName,               ///< "hostname -f" gives a fully qualified name
  // Two more that the run without a window adds (the wizard's pages ask
  // about them on their own: the distribution page before, the password page
  // after the checks).
  DistributionSupport,  ///< the distribution is one of the supported ones
  Elevation,            ///< how the run gets root rights: as root, through sudo or su
};

/// Why a check came out as it did.
enum class TPreflightReason {
  Reachable,                ///< the server answered (Subject: the address)
  NetworkFailure,           ///< no connection: name lookup, refused, proxy (Subject: the address)
  CertificateRefused,       ///< the server's certificate was not accepted
  ServerError,              ///< the server answered with an error (e.g. 404)
  TimedOut,                 ///< no result within the time-out; the child was killed
  NotChecked,               ///< the check could not run (Detail: why, e.g. wget missing)
  OtherFailure,             ///< wget failed otherwise (Detail: its exit code)
  ToolsPresent,             ///< Subject: the tools, blank-separated
  ToolsMissing,             ///< Subject: the missing tools, blank-separated
  EnoughSpace,              ///< Subject: the directory; FreeBytes, RequiredBytes
  TooLittleSpace,           ///< Subject: the directory; FreeBytes, RequiredBytes
  SpaceUnknown,             ///< Subject: the directory; Detail: the system's error
  ValidHostName,            ///< Subject: the name
  InvalidHostName,          ///< Subject: the name (may be empty)
  SupportedDistribution,    ///< Subject: "name release"
  UnsupportedDistribution,  ///< Subject: "name release"
  RunningAsRoot,            ///< no password needed
  ThroughSudo,              ///< Subject: the user whose password sudo asks for
  ThroughSu,                ///< root's password, through su
  ElevationToolMissing,     ///< Subject: sudo or su, not along PATH
};

struct TPreflightResult {
  TPreflightCheck Check = TPreflightCheck::PackageServer;
  bool Passed = false;
  TPreflightReason Reason = TPreflightReason::NotChecked;
  std::string Subject;
  std::string Detail;
  /// The two server checks: the proxy the request went through, its
  /// user-info masked; empty when it went straight to the server.
  std::string Proxy;
  uint64_t FreeBytes = 0;
  uint64_t RequiredBytes = 0;
};

/// What to check. FromBuildSettings gives the build's thresholds and
/// time-outs; the caller fills in the addresses and directories.
struct TPreflightRequest {
  /// Complete URLs (with scheme) that the run will fetch from. They are
  /// asked for as the run's own downloads ask: with the same wget options
  /// (WgetBaseArguments) and the environment's proxy, if any; the proxy the
  /// user chose is one for the server's repositories, not for these.
  std::string PackageServerUrl;
  std::string InterpreterRepositoryUrl;
  std::vector<std::string> Tools = {"wget", "cpio", "gzip", "gunzip", "tar", "gpgv"};
  /// Where the package is downloaded and unpacked (beside the program).
  std::string DownloadDirectory;
  uint64_t DownloadSpaceBytes = 0;
  /// Where root creates the interpreter's directory.
  std::string InterpreterDirectory;
  uint64_t InterpreterSpaceBytes = 0;
  /// A child still running this many milliseconds after its start is killed.
  int ChildTimeoutMs = 4000;
  /// wget's own --timeout (name lookup, connection, each read), in seconds.
  int NetworkTimeoutSeconds = 3;

  /// Thresholds and time-outs of this build; no addresses or directories.
  static TPreflightRequest FromBuildSettings();
};

/// Runs every check: the two wget --spider requests (no retries, the
/// certificate checked, the run's wget options) and "hostname -f"
/// as children at the same time, the tools and the free space meanwhile.
/// `progress` is kept responsive until all have ended. Logs each command at
/// level 6 and each result at level 5.
std::vector<TPreflightResult> RunPreflightChecks(const TPreflightRequest& request, TProgress& progress);

class TDistributionInfo;

/// The Distribution check of `info` (no child, no log line).
TPreflightResult CheckDistribution(const TDistributionInfo& info);
/// The Elevation check: as root nothing is needed; otherwise sudo (with
/// `useSudo`) or su must be along PATH. `userName` is the one sudo asks the
/// password of.
TPreflightResult CheckElevation(bool asRoot, bool useSudo, const std::string& userName);
/// Logs `result` at level 5 as RunPreflightChecks logs its own.
void LogPreflightResult(const TPreflightResult& result);

/// True when every result passed.
bool AllPreflightChecksPassed(const std::vector<TPreflightResult>& results);

/// The proxy wget takes from the environment for `url` (https_proxy for an
/// https:// address, http_proxy for an http:// one) unless no_proxy names its
/// host or a domain above it; empty for none.
std::string EnvironmentProxyFor(const std::string& url);

/// The reason of a wget --spider run, from its exit status (wget's exit
/// codes: 4 network failure, 5 certificate, 8 server error response).
TPreflightReason ReasonOfSpider(bool started, bool timedOut, int waitStatus);
