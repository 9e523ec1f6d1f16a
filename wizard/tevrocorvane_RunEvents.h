// The events of a run without a window, for programs that drive it
// (--progress=json): one JSON object per line on standard output, each with
// "event" naming its kind and "time" (UTC, ISO 8601 with milliseconds). The
// kinds, in the order a run gives them: "run-start"; "properties" (--check);
// one "check" per check before the installation; "state" (whether the last
// run installed the same); "step-start", "note", "download", "step-end" and,
// after a failed step, "failed-command", as the run goes; last "result".
// docs/tevro-corvane-events.schema.json describes every field.
//
// Every text comes masked (the run reports masked texts, see
// TevroLinuxInstaller_Progress.h) and is written as valid UTF-8 JSON.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_Json.h"
#include "TevroLinuxInstaller_PreflightCheck.h"
#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_StepList.h"

/// The ids of the steps, checks and reasons in the events ("setup-script",
/// "package-server", "network-failure", ...): lower case words joined by
/// "-", fixed whatever the language of the run.
const char* StepId(TInstallStep step);
const char* CheckId(TPreflightCheck check);
const char* ReasonId(TPreflightReason reason);

/// An event of `kind` at `time` with its "event" and "time" members; the
/// caller adds the rest.
TJsonObject Event(const char* kind, std::chrono::system_clock::time_point time = std::chrono::system_clock::now());
/// "2026-12-20T03:00:00.123Z".
std::string EventTime(std::chrono::system_clock::time_point time);

/// A "check" event: the result with its id, reason id and the line the
/// wizard's dialog would show (`line`, in the language of the run).
TJsonObject CheckEvent(const TPreflightResult& result, const std::string& name, const std::string& reason);

/// A step of the run as the "failed_steps" of a result list it.
TJsonObject FailedStepObject(const TStepRow& row);

/// The progress of a run with --progress=json: step-start, note, download
/// (at most DownloadsPerSecond a second for one file, besides its first and
/// last report), step-end and failed-command events, each handed to
/// `writeLine` as one line without its line feed. The run's texts for the
/// wait page are not events.
class TJsonEventProgress : public TProgress {
public:
  static constexpr int DownloadsPerSecond = 4;

  explicit TJsonEventProgress(std::function<void(const std::string&)> writeLine);
  void StepStarted(TInstallStep step, const std::string& detail) override;
  void StepFinished(TInstallStep step, TStepOutcome outcome) override;
  void StepNote(TInstallStep step, const std::string& note) override;
  void DownloadProgress(const TDownloadProgress& download) override;
  void CommandStarted(const std::string& command) override;
  void CommandOutputLine(std::string_view line) override;
  void CommandFinished(bool success) override;
  void RunFinished(bool success) override;
  bool WantsOutput() const override { return true; }

  /// Hands `event` on as one line.
  void Write(const TJsonObject& event) { writeLine_(event.Text()); }

private:
  std::function<void(const std::string&)> writeLine_;
  /// The steps with their details, notes and each failed command's output.
  TStepList steps_;
  std::string downloadUrl_;
  std::chrono::steady_clock::time_point lastDownload_{};
};
