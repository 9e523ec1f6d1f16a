// The checks before the password page, as the wizard asks for them and shows
// them: the request from the answers and the run's addresses, and one line
// of texts per check in the current language.
#pragma once

#include <string>
#include <vector>

#include "TevroLinuxInstaller_InstallationScriptExecuter.h"
#include "TevroLinuxInstaller_PreflightCheck.h"

class TCorvaneData;

/// `limits` (thresholds, time-outs, tools) with the addresses the run will
/// fetch from with `settings` (the package server of `data`'s version with
/// the settings' scheme, the interpreter repository), the directory above
/// the program's and root's interpreter directory. The proxy of `data` is
/// the server's, for its repositories: the run's downloads and so these
/// checks do not use it.
TPreflightRequest PreflightRequestFor(TPreflightRequest limits, const TCorvaneData& data,
                                      const TInstallationSettings& settings);

/// One check as the dialog lists it.
struct TPreflightLine {
  std::string Check;   ///< what was checked
  std::string Result;  ///< passed or failed
  std::string Reason;  ///< one line
  bool Passed = false;
};

/// The texts of every result, in order, in the current language. The proxy
/// a request went through (masked) is named in the reason of an unreachable
/// server.
std::vector<TPreflightLine> PreflightLines(const std::vector<TPreflightResult>& results);
