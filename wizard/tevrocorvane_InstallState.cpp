#include "tevrocorvane_InstallState.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>

#include "TevroLinuxInstaller_InstallationScriptExecuter.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_Sha256.h"
#include "TevroPackageDownloader.h"
#include "tevrocorvane_AnswersFile.h"
#include "tevrocorvane_InstallationScriptExecuter.h"
#include "tevrocorvane_QueryData.h"
#include "tvRunCommandElevated.h"

namespace {

/// The keys of a record, in the order of the file.
const std::vector<std::string>& RecordKeys() {
  static const std::vector<std::string> keys = {"program_version", "product",        "package",
                                                "package_version", "answers_sha256", "time",
                                                "verdict",         "script_log",     "script_log_stamp"};
  return keys;
}

std::vector<std::string*> RecordFields(TInstallRecord& r) {
  return {&r.ProgramVersion, &r.Product, &r.Package,   &r.PackageVersion, &r.AnswersDigest,
          &r.Time,           &r.Verdict, &r.ScriptLog, &r.ScriptLogStamp};
}

/// A value as the file can hold it: one line.
std::string OneLine(const std::string& value) {
  std::string line = value;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

/// What root's listing of the state file begins with.
constexpr const char* StateMarker = "tevro-corvane state file:";
constexpr const char* NoStateMarker = "tevro-corvane state file: none";

}  // namespace

std::vector<std::string> StateFileLines(const TInstallRecord& record) {
  TInstallRecord copy = record;
  std::vector<std::string> lines = {"# The last installation run of tevro-corvane on this machine (do not edit)."};
  const std::vector<std::string*> fields = RecordFields(copy);
  for (size_t i = 0; i < RecordKeys().size(); ++i) lines.push_back(RecordKeys()[i] + "=" + OneLine(*fields[i]));
  return lines;
}

bool ParseStateFile(const std::string& text, TInstallRecord& record, std::string& error) {
  TInstallRecord parsed;
  const std::vector<std::string*> fields = RecordFields(parsed);
  std::set<std::string> found;
  size_t number = 0;
  for (const std::string& line : SplitOutputLines(text)) {
    ++number;
    if (line.empty() || line.front() == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      error = "line " + std::to_string(number) + " is no key=value line";
      return false;
    }
    const std::string key = line.substr(0, equals);
    for (size_t i = 0; i < RecordKeys().size(); ++i)
      if (RecordKeys()[i] == key) {
        *fields[i] = line.substr(equals + 1);
        found.insert(key);
      }
  }
  for (const char* key : {"program_version", "answers_sha256", "verdict"})
    if (found.count(key) == 0) {
      error = std::string("the key ") + key + " is missing";
      return false;
    }
  record = parsed;
  return true;
}

std::string AnswersDigestText(const TCorvaneData& data) {
  std::string text;
  for (const std::string& line : PropertyLines(data)) {
    const std::string key = line.substr(0, line.find('='));
    text += key == AdminPasswordKey || key == UcsPasswordKey ? key + "=" : line;
    text += '\n';
  }
  if (data.DistrInfo != nullptr)
    text += "distribution=" + data.DistrInfo->DistributionName + " " + data.DistrInfo->DistributionRelease + "\n";
  return text;
}

std::string AnswersDigest(const TCorvaneData& data) { return Sha256Hex(AnswersDigestText(data)); }

std::string ScriptLogStamp(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%lld %lld.%09ld", static_cast<long long>(info.st_size),
                static_cast<long long>(info.st_mtim.tv_sec), static_cast<long>(info.st_mtim.tv_nsec));
  return stamp;
}

TRerunDecision DecideRerun(const std::optional<TInstallRecord>& record, const TInstallRecord& wanted,
                           const std::string& newestPackageVersion, const std::string& scriptLogStamp) {
  const auto decide = [](const char* id, const std::string& reason) {
    TRerunDecision decision;
    decision.ReasonId = id;
    decision.Reason = reason;
    return decision;
  };
  if (!record) return decide("no-record", "no installation is recorded on this machine");
  const TInstallRecord& r = *record;
  if (r.Verdict == "running") return decide("last-run-failed", "the last run (" + r.Time + ") did not end");
  if (r.Verdict != "success") return decide("last-run-failed", "the last run (" + r.Time + ") failed");
  if (r.ProgramVersion != wanted.ProgramVersion)
    return decide("program-changed", "the last installation was made by version " + r.ProgramVersion +
                                         " of tevro-corvane, this is " + wanted.ProgramVersion);
  if (r.AnswersDigest != wanted.AnswersDigest)
    return decide("answers-changed", "the answers differ from those of the last installation (" + r.Time + ")");
  if (!newestPackageVersion.empty() && !VersionNotGreater(newestPackageVersion, r.PackageVersion))
    return decide("newer-package", "a newer setup package is offered: " + newestPackageVersion +
                                       " (installed: " + r.PackageVersion + ")");
  if (r.ScriptLogStamp != scriptLogStamp)
    return decide("script-log-changed",
                  "the setup script's log " + r.ScriptLog + " changed since the last installation (another run?)");
  TRerunDecision unchanged =
      decide("unchanged", r.Product + " is installed with these answers (" + r.Package + ", " + r.Time + ")");
  unchanged.Unchanged = true;
  return unchanged;
}

bool ReadStateFile(TRunCommandElevated& runner, const std::string& directory, std::optional<TInstallRecord>& record,
                   std::string& error) {
  record.reset();
  const std::string file = runner.QuoteArgument(directory + "/" + StateFileName);
  std::string output;
  // A link or anything but a plain file there is no record of this program.
  if (!runner.Run("if test -f " + file + " && test ! -L " + file + "; then printf '%s\\n' " +
                      runner.QuoteArgument(StateMarker) + " && cat -- " + file + "; else printf '%s\\n' " +
                      runner.QuoteArgument(NoStateMarker) + "; fi",
                  output)) {
    error = "root cannot read " + directory + "/" + StateFileName;
    return false;
  }
  const size_t none = output.find(NoStateMarker);
  if (none != std::string::npos) return true;
  const size_t marker = output.find(StateMarker);
  if (marker == std::string::npos) {
    error = "root's listing of " + directory + "/" + StateFileName + " is not understood";
    return false;
  }
  const size_t text = output.find('\n', marker);
  TInstallRecord parsed;
  if (!ParseStateFile(text == std::string::npos ? std::string() : output.substr(text + 1), parsed, error)) {
    error = directory + "/" + StateFileName + ": " + error;
    return false;
  }
  record = parsed;
  return true;
}

bool WriteStateFile(TRunCommandElevated& runner, const std::string& directory, const TInstallRecord& record,
                    std::string& error) {
  const std::string dir = runner.QuoteArgument(directory);
  const std::string fresh = runner.QuoteArgument(directory + "/" + StateFileName + ".new");
  std::string command = "umask 077 && mkdir -p -- " + dir + " && test -d " + dir + " && test ! -L " + dir +
                        " && test -O " + dir + " && test -z \"$(find " + dir +
                        " -maxdepth 0 -perm /022)\" && rm -f -- " + fresh + " && printf '%s\\n'";
  for (const std::string& line : StateFileLines(record)) command += " " + runner.QuoteArgument(line);
  command += " >" + fresh + " && mv -f -- " + fresh + " " + runner.QuoteArgument(directory + "/" + StateFileName);
  std::string output;
  if (!runner.Run(command, output)) {
    error = "the state file " + directory + "/" + StateFileName +
            " is not written (its directory must be root's and writable by root alone)";
    return false;
  }
  return true;
}

bool NewestListedPackageVersion(const std::string& url, const std::string& packageName, std::string& version,
                                std::string& error) {
  version.clear();
  std::string output;
  // The listing only, to standard output; nothing is kept. One try with
  // short time-outs: the checks before found the server answering.
  if (!RunShellCommand("wget -q --tries=1 --timeout=10 -O -" + HttpsOnlyOption(url) + " " + QuoteForShell(url),
                       output)) {
    error = "the listing of " + url + " cannot be fetched";
    return false;
  }
  std::vector<std::string> names;
  const std::regex link("href=\"(" + std::regex_replace(packageName, std::regex(R"([.^$|()\[\]{}*+?\\-])"), R"(\$&)") +
                        "_[^\"/?#<>]+\\.tevro)\"");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), link); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1].str());
  const std::string newest = NewestByVersion(names, VersionOfArchive);
  if (!newest.empty()) version = VersionOfArchive(newest);
  return true;
}
