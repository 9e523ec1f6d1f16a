/*
 * Turns the wizard's answers into a request for the preflight checks, and turns the results of
 * those checks into texts for the dialog. PreflightRequestFor fills in the addresses and
 * directories and leaves the running of the checks to its caller. PreflightLines later takes the
 * results and looks up a check name, a verdict and a reason for each. All texts come from the GUI
 * catalogue at the moment of the call, so lines built earlier do not follow a later change of
 * language.
 */
#include "tevrocorvane_Preflight.h"

#include <filesystem>
#include <utility>

#include "TevroLinuxInstaller_ResourceStrings.h"
#include "tevrocorvane_QueryData.h"
#include "tvprogramdir.h"

namespace {

const std::string& Gui(std::string_view identifier) { return ResourceText(GuiCatalogue, identifier); }

// Gives the catalogue identifier of a check's name, not the text itself; PreflightLines passes it
// through Gui. A new check needs a case here, or it is listed under the host name's text.
const char* CheckIdentifier(TPreflightCheck check) {
  switch (check) {
    case TPreflightCheck::PackageServer:
      return "rspreflightpackageserver";
    case TPreflightCheck::InterpreterRepository:
      return "rspreflightinterpreterrepo";
    case TPreflightCheck::Tools:
      return "rspreflighttools";
    case TPreflightCheck::DownloadSpace:
      return "rspreflightdownloadspace";
    case TPreflightCheck::InterpreterSpace:
      return "rspreflightinterpreterspace";
    case TPreflightCheck::HostName:
      return "rspreflighthostname";
    case TPreflightCheck::DistributionSupport:
      return "rspreflightdistribution";
    case TPreflightCheck::Elevation:
      return "rspreflightelevation";
  }
  return "rspreflighthostname";
}

// Builds the one-line reason by filling the values into a catalogue text. The order of the values
// in each braces list has to match the placeholders of that text. Reasons without a value return
// their text unfilled.
std::string Reason(const TPreflightResult& r) {
  const std::string& proxy = r.Proxy;
  // Integer division drops the fraction: 1,572,864 bytes (1.5 MiB) are shown as "1". Free space
  // just below the requirement can therefore look one MiB smaller than it is.
  const auto mib = [](uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)); };
  switch (r.Reason) {
    case TPreflightReason::Reachable:
      return FillPlaceholders(Gui("rspreflightreachable"), {r.Subject});
    case TPreflightReason::NetworkFailure:
      // A proxy gets its own text with two values, so that the user sees which hop may have
      // failed.
      return proxy.empty() ? FillPlaceholders(Gui("rspreflightnetwork"), {r.Subject})
                           : FillPlaceholders(Gui("rspreflightnetworkproxy"), {r.Subject, proxy});
    case TPreflightReason::CertificateRefused:
      return FillPlaceholders(Gui("rspreflightcertificate"), {r.Subject});
    case TPreflightReason::ServerError:
      return FillPlaceholders(Gui("rspreflightservererror"), {r.Subject});
    case TPreflightReason::TimedOut:
      return FillPlaceholders(Gui("rspreflighttimeout"), {r.Subject});
    case TPreflightReason::NotChecked:
      return FillPlaceholders(Gui("rspreflightnotchecked"), {r.Subject, r.Detail});
    case TPreflightReason::OtherFailure:
      return FillPlaceholders(Gui("rspreflightotherfailure"), {r.Subject, r.Detail});
    case TPreflightReason::ToolsPresent:
      return FillPlaceholders(Gui("rspreflighttoolspresent"), {r.Subject});
    case TPreflightReason::ToolsMissing:
      return FillPlaceholders(Gui("rspreflighttoolsmissing"), {r.Subject});
    // Both outcomes share one text with free and required space; the verdict beside it tells them
    // apart.
    case TPreflightReason::EnoughSpace:
    case TPreflightReason::TooLittleSpace:
      return FillPlaceholders(Gui("rspreflightspace"), {r.Subject, mib(r.FreeBytes), mib(r.RequiredBytes)});
    case TPreflightReason::SpaceUnknown:
      return FillPlaceholders(Gui("rspreflightspaceunknown"), {r.Subject, r.Detail});
    case TPreflightReason::ValidHostName:
      return FillPlaceholders(Gui("rspreflighthostvalid"), {r.Subject});
    case TPreflightReason::InvalidHostName:
      // An empty name has its own text, because the other one would quote nothing.
      return r.Subject.empty() ? Gui("rspreflighthostempty")
                               : FillPlaceholders(Gui("rspreflighthostinvalid"), {r.Subject});
    case TPreflightReason::SupportedDistribution:
      return FillPlaceholders(Gui("rspreflightdistsupported"), {r.Subject});
    case TPreflightReason::UnsupportedDistribution:
      return FillPlaceholders(Gui("rspreflightdistunsupported"), {r.Subject});
    case TPreflightReason::RunningAsRoot:
      return Gui("rspreflightasroot");
    case TPreflightReason::ThroughSudo:
      return FillPlaceholders(Gui("rspreflightsudo"), {r.Subject});
    case TPreflightReason::ThroughSu:
      return Gui("rspreflightsu");
    case TPreflightReason::ElevationToolMissing:
      return FillPlaceholders(Gui("rspreflightelevationmissing"), {r.Subject});
  }
  return {};
}

}  // namespace

// Takes `limits` by value and overwrites just the two addresses and two directories, so
// thresholds, time-outs and the other members pass through as the caller set them. From `data`
// only the version is read, which selects the package server.
TPreflightRequest PreflightRequestFor(TPreflightRequest limits, const TCorvaneData& data,
                                      const TInstallationSettings& settings) {
  TPreflightRequest request = std::move(limits);
  request.PackageServerUrl = settings.PackageUrlScheme + PackageServerUrlFor(settings, data.TevroVersion);
  request.InterpreterRepositoryUrl = settings.ScriptInterpreterUrl;
  // "../" of the program's directory, as the download reaches it.
  request.DownloadDirectory = std::filesystem::path(RunDirectory()).parent_path().string();
  request.InterpreterDirectory = InterpreterParentDirectory;
  return request;
}

// Keeps the order and number of the results: an empty list gives no lines. The texts are copied
// into each line, and Passed goes along so that callers need not compare translated words.
std::vector<TPreflightLine> PreflightLines(const std::vector<TPreflightResult>& results) {
  std::vector<TPreflightLine> lines;
  lines.reserve(results.size());
  for (const auto& r : results)
    lines.push_back({Gui(CheckIdentifier(r.Check)), Gui(r.Passed ? "rspreflightpassed" : "rspreflightfailed"),
                     Reason(r), r.Passed});
  return lines;
}
