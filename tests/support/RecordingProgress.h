// A progress that records every report, for the tests to look at.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TevroLinuxInstaller_Progress.h"

/// Records every report; the tests' progress.
class TRecordingProgress : public TProgress {
public:
  // Outcome has meaning only once Finished is true; until then it just holds its default, Done,
  // even for a step that is still running.
  struct TStep {
    TInstallStep Step;
    std::string Detail;
    bool Finished = false;
    TStepOutcome Outcome = TStepOutcome::Done;
  };
  void ShowText(const std::string& text) override { Texts.push_back(text); }
  void StepStarted(TInstallStep step, const std::string& detail) override { Steps.push_back({step, detail}); }
  /// Marks the latest unfinished start of `step` finished; a step that never
  /// started is recorded finished.
  void StepFinished(TInstallStep step, TStepOutcome outcome) override {
    // Searches from the newest entry back, so repeated starts of one step are closed in reverse
    // order: after two starts, the first finish marks the second entry and the next finish marks
    // the first.
    for (auto it = Steps.rbegin(); it != Steps.rend(); ++it) {
      if (it->Step == step && !it->Finished) {
        it->Finished = true;
        it->Outcome = outcome;
        return;
      }
    }
    Steps.push_back({step, std::string(), true, outcome});
  }
  void StepNote(TInstallStep step, const std::string& note) override { Notes.push_back({step, note}); }
  void DownloadProgress(const TDownloadProgress& download) override { Downloads.push_back(download); }
  void CommandStarted(const std::string& command) override { Commands.push_back(command); }
  // The view is copied into a string of its own, because the text it points to need not outlive
  // the call.
  void CommandOutputLine(std::string_view line) override { OutputLines.emplace_back(line); }
  void CommandFinished(bool success) override { CommandResults.push_back(success); }
  void KeepResponsive() override { ++ResponsiveCalls; }
  void RunFinished(bool success) override { Finished.push_back(success); }
  bool WantsOutput() const override { return true; }

  std::vector<std::string> Texts;
  // In order of starting, except that a finish without an open start is appended when it arrives,
  // with empty Detail.
  std::vector<TStep> Steps;
  std::vector<std::pair<TInstallStep, std::string>> Notes;
  std::vector<TDownloadProgress> Downloads;
  std::vector<std::string> Commands;
  std::vector<std::string> OutputLines;
  // An entry lines up with the same index in Commands only while each command finishes before the
  // next one starts.
  std::vector<bool> CommandResults;
  std::vector<bool> Finished;
  int ResponsiveCalls = 0;
};
