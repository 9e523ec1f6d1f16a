// The progress of a run without a window: plain lines on a terminal instead
// of the wait page.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_StepList.h"

/// Plain lines on a terminal: each text of the run on one line (its line
/// breaks joined by one blank), and one line per step when it ends: "[name]
/// done", "failed" or "skipped", with what it worked on. Below the line of a
/// failed step stand the step's failed command and the last lines of its
/// output as the progress page shows them (masked, the list of steps is the
/// page's), each indented by two blanks. The run's result follows as its
/// message. Commands and their output as they run only when `verbose`.
class TConsoleProgress : public TProgress {
public:
  explicit TConsoleProgress(std::FILE* out, bool verbose = false);
  void ShowText(const std::string& text) override;
  void StepStarted(TInstallStep step, const std::string& detail) override;
  void StepFinished(TInstallStep step, TStepOutcome outcome) override;
  void StepNote(TInstallStep step, const std::string& note) override;
  void CommandStarted(const std::string& command) override;
  void CommandOutputLine(std::string_view line) override;
  void CommandFinished(bool success) override;
  void RunFinished(bool success) override;
  bool WantsOutput() const override { return true; }

private:
  void Line(const std::string& text);
  std::FILE* out_;
  bool verbose_;
  /// The steps as the page lists them, with each failed command's output.
  TStepList steps_;
};
